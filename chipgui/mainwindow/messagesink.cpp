/*
 * Sends modal messages to the sink installed with install(), or, when none is installed, to a
 * function-local static sink that shows each message in a blocking QMessageBox.
 */
#include "messagesink.h"

#include <QMessageBox>

namespace {
MessageSink *installedSink = nullptr; // GUI thread only
}

MessageSink &MessageSink::current()
{
    static BoxMessageSink boxes;
    return installedSink ? *installedSink : boxes;
}

void MessageSink::install(MessageSink *sink)
{
    installedSink = sink;
}

void BoxMessageSink::showMessage(const QString &text)
{
    QMessageBox box;
    box.setText(text);
    box.exec();
}
