/*
 * Tracks which of the six keys in FunctionKeys::order are down by watching key events, with one
 * flag per slot of that order. isHeld and firstHeld read these flags, and the application leaving
 * the active state clears them all.
 */
#include "functionkeys.h"

#include <QEvent>
#include <QKeyEvent>

namespace {
// Maps a key code to its slot in order, or -1 for any other key, which the filter then ignores.
int slotOf(int key)
{
    for (std::size_t i = 0; i < FunctionKeys::order.size(); ++i)
        if (FunctionKeys::order[i] == key)
            return int(i);
    return -1;
}
} // namespace

constexpr std::array<int, 6> FunctionKeys::order;

FunctionKeys::FunctionKeys(QObject *parent) : QObject(parent) {}

bool FunctionKeys::isHeld(int key) const
{
    const int slot = slotOf(key);
    return slot >= 0 && held[std::size_t(slot)];
}

int FunctionKeys::firstHeld() const
{
    for (std::size_t i = 0; i < order.size(); ++i)
        if (held[i])
            return order[i];
    // 0 is not in order, so it can never be mistaken for a held key.
    return 0;
}

void FunctionKeys::releaseAll()
{
    held.fill(false);
}

bool FunctionKeys::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto *key = static_cast<QKeyEvent *>(event);
        const int slot = slotOf(key->key());
        if (slot < 0)
            break;
        // A held key repeats as release-and-press pairs; only the real release counts.
        if (event->type() == QEvent::KeyPress)
            held[std::size_t(slot)] = true;
        else if (!key->isAutoRepeat())
            held[std::size_t(slot)] = false;
        break;
    }
    case QEvent::ApplicationStateChange:
        if (static_cast<QApplicationStateChangeEvent *>(event)->applicationState() != Qt::ApplicationActive)
            releaseAll();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
