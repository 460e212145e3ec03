#pragma once

// Sets the default locale for the life of a test's scope and puts the old one back after it.

#include <QLocale>

class TDefaultLocaleGuard
{
public:
    explicit TDefaultLocaleGuard(const QLocale &locale) : aSaved(QLocale())
    {
        QLocale::setDefault(locale);
    }
    ~TDefaultLocaleGuard() { QLocale::setDefault(aSaved); }
    TDefaultLocaleGuard(const TDefaultLocaleGuard &) = delete;
    TDefaultLocaleGuard &operator=(const TDefaultLocaleGuard &) = delete;

private:
    QLocale aSaved;
};
