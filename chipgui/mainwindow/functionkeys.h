#pragma once

#include <QObject>

#include <array>

// Which of the function keys that act in every window is held down. The platform offers no
// query of the keyboard state, so the keys are followed through the key events the
// application delivers: installed on the application, the filter sees every press and
// release before any window does. Auto-repeat releases do not count; leaving the application
// forgets every key, since its releases would go elsewhere.
class FunctionKeys : public QObject
{
    Q_OBJECT
public:
    // In the order in which a window acts on them.
    static constexpr std::array<int, 6> order{{Qt::Key_F5, Qt::Key_F6, Qt::Key_F7, Qt::Key_F9,
                                               Qt::Key_F10, Qt::Key_F11}};

    explicit FunctionKeys(QObject *parent = nullptr);

    bool isHeld(int key) const;
    // The first held key of `order`, or 0 when none is held.
    int firstHeld() const;
    void releaseAll();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::array<bool, order.size()> held{};
};
