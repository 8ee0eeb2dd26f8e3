/*
 * Splits the filter at its bars and joins the description and pattern pairs again in Qt's
 * notation.
 */
#include "FileFilter.h"

#include <QStringList>

#include "QtText.h"

namespace quillmar::ui {

QString QtFileFilter(std::string_view filter) {
    const QStringList parts = ToQString(filter).split(QLatin1Char('|'));
    QStringList entries;
    // Steps by pairs, and i + 1 keeps a description without patterns from being read past the end.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts[i];
        if (description.isEmpty()) {
            break;  // the "||" that ends the list
        }
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // "Update(*.bin)" with "*.bin" stays as it is; "Update" becomes "Update (*.bin)".
        if (description.endsWith(QLatin1Char(')')) &&
            description.contains(QLatin1Char('(') + patterns + QLatin1Char(')'))) {
            entries << description;
        } else {
            entries << description + QStringLiteral(" (") + patterns + QLatin1Char(')');
        }
    }
    return entries.join(QStringLiteral(";;"));
}

}  // namespace quillmar::ui
