/*
 * Converts text between the engine's UTF-8 strings and Qt's QString.
 */
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace quillmar::ui {

// The engine speaks UTF-8.
inline QString ToQString(std::string_view text) {
    // The length is passed along because a string_view need not end in a null.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string ToStdString(const QString& text) {
    return text.toStdString();
}

}  // namespace quillmar::ui
