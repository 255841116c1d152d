#pragma once

#include <QCoreApplication>
#include <QTranslator>

// Installs the built-in English translation for the lifetime of the object (the test must
// link chipresources). Without it every text is in the source language.
class EnglishTranslation
{
public:
    EnglishTranslation()
    {
        loaded = translator.load(QStringLiteral(":/Translations/template_en.qm"));
        if (loaded)
            QCoreApplication::installTranslator(&translator);
    }
    ~EnglishTranslation()
    {
        if (loaded)
            QCoreApplication::removeTranslator(&translator);
    }
    EnglishTranslation(const EnglishTranslation &) = delete;
    EnglishTranslation &operator=(const EnglishTranslation &) = delete;

    bool isLoaded() const { return loaded; }

private:
    QTranslator translator;
    bool loaded = false;
};
