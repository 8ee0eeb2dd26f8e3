#pragma once

#include <string>
#include <string_view>

namespace quillmar {

// A device interface path as the tool keeps and compares it: UTF-8, in lower case. The system's
// listing and its notifications name the same interface in differing case
// ("\\?\hid#vid_0483&pid_5750#..." and "\\?\HID#VID_0483&PID_5750#..."), and opens it by
// either, so one case for both makes the names of one interface equal.
std::string DeviceInterfacePathText(std::wstring_view path);

}  // namespace quillmar
