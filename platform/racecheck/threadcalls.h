#pragma once

// Calls from the window to the objects that live in the worker threads, made so that the race
// checker sees what orders them. The toolkit's own blocking queued call waits on a semaphore
// and its queued functors travel under a lock that the checker cannot see (the distribution's
// Qt is not instrumented); these do the same with standard locks and the marks of racecheck.

#include "racecheck.h"

#include <QMetaObject>
#include <QObject>

#include <utility>

namespace threadcalls {

// Runs the slot `member` (its plain name) of `target` in the target's thread, with the
// arguments and result as QMetaObject::invokeMethod takes them, and returns once it has run;
// at once, in this thread, when the target lives here. The arguments and the result stay in
// the caller's hands throughout, as with Qt::BlockingQueuedConnection. False when the slot is
// not found or the call was dropped unrun (its target went first).
bool callAndWait(QObject *target, const char *member, QGenericReturnArgument result,
                 QGenericArgument a0 = QGenericArgument(nullptr), QGenericArgument a1 = QGenericArgument(),
                 QGenericArgument a2 = QGenericArgument(), QGenericArgument a3 = QGenericArgument(),
                 QGenericArgument a4 = QGenericArgument(), QGenericArgument a5 = QGenericArgument(),
                 QGenericArgument a6 = QGenericArgument(), QGenericArgument a7 = QGenericArgument(),
                 QGenericArgument a8 = QGenericArgument());
bool callAndWait(QObject *target, const char *member, QGenericArgument a0 = QGenericArgument(nullptr),
                 QGenericArgument a1 = QGenericArgument(), QGenericArgument a2 = QGenericArgument(),
                 QGenericArgument a3 = QGenericArgument(), QGenericArgument a4 = QGenericArgument(),
                 QGenericArgument a5 = QGenericArgument(), QGenericArgument a6 = QGenericArgument(),
                 QGenericArgument a7 = QGenericArgument(), QGenericArgument a8 = QGenericArgument());

// A functor on its way through the event queue. It waits for the poster's hand to leave the
// post before it touches what it carries, and what it leaves behind is handed back to whichever
// thread destroys it (the poster, when its hold on the call is the last to go).
template <typename Functor> class Delivery
{
public:
    explicit Delivery(Functor functor) : functor(std::move(functor)) {}
    Delivery(Delivery &&other) : functor(std::move(other.functor)) {}
    Delivery &operator=(Delivery &&) = delete;
    ~Delivery() { racecheck::takeOver(this); }

    void operator()()
    {
        racecheck::received();
        functor();
        racecheck::handOver(this);
    }

private:
    Functor functor;
};

// Queues `functor` to the thread of `context`; it is dropped unrun when `context` goes first.
template <typename Functor> bool post(QObject *context, Functor functor)
{
    racecheck::Posting posting;
    return QMetaObject::invokeMethod(context, Delivery<Functor>(std::move(functor)), Qt::QueuedConnection);
}

} // namespace threadcalls
