// Texts between the model, which keeps them as 8-bit strings with CR LF line ends, and Qt.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace dravik {

// UTF-8 to QString; CR LF becomes a plain line feed, as Qt's text widgets expect.
inline QString ToQString(std::string_view text) {
  QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return s;
}

inline std::string ToStdString(const QString& text) {
  return text.toStdString();
}

}  // namespace dravik
