#pragma once

#include <string>

namespace quillmar {

// Whether `path` names a device rather than a file: the reserved names (NUL, CON, COM1, LPT1,
// also with a folder or an extension before or after them) and everything under \\.\ or
// \\?\ that is not a drive path. Decided from the name alone, so that no device is opened just
// to learn what it is (a serial port raises its modem lines when opened).
bool NamesDevice(const std::wstring& path);

}  // namespace quillmar
