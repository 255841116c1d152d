#pragma once

#include <QString>

// Where the main window's modal messages go: binding errors, the worker's error reports and
// the calculator's absence. The program shows them in modal message boxes; a test installs a
// sink that records them, so that no test waits in a message box's event loop.
class MessageSink
{
public:
    virtual ~MessageSink() = default;
    // Returns when the user has seen the message.
    virtual void showMessage(const QString &text) = 0;

    // The sink in force for this process: message boxes unless a test installed another.
    // The installed sink is not owned; pass nullptr to restore the message boxes.
    static MessageSink &current();
    static void install(MessageSink *sink);
};

// A modal message box without parent, title or icon, with the toolkit's single OK button.
class BoxMessageSink : public MessageSink
{
public:
    void showMessage(const QString &text) override;
};
