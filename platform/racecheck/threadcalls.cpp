/*
 * Runs a named method of a QObject on the thread that owns it and blocks the caller until that
 * call is over. On the target's own thread the method is invoked directly; elsewhere a NamedCall
 * carrying the arguments is handed to post, and the caller waits on a shared Rendezvous. The call
 * object marks the call finished when it is destroyed, run or not, so the caller always wakes,
 * then reports whether invokeMethod found and ran the member.
 */
#include "threadcalls.h"

#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace threadcalls {

namespace {

// Where the caller waits for its call.
struct Rendezvous
{
    std::mutex mutex;
    std::condition_variable over;
    bool finished = false;
    bool invoked = false;
};

// One call by name, carried to the target's thread. It tells the caller that the call is over
// when it goes: after it has run, or unrun when the event is dropped with its target.
class NamedCall
{
public:
    NamedCall(std::shared_ptr<Rendezvous> rendezvous, QObject *target, const char *member,
              QGenericReturnArgument result, const QGenericArgument (&arguments)[9])
        : rendezvous(std::move(rendezvous)), target(target), member(member), result(result)
    {
        for (int i = 0; i < 9; ++i)
            this->arguments[i] = arguments[i];
    }
    NamedCall(NamedCall &&) = default;
    NamedCall &operator=(NamedCall &&) = delete;
    ~NamedCall()
    {
        // A moved-from call holds no rendezvous, so only the last holder marks the call over, and
        // only once.
        if (!rendezvous)
            return;
        std::lock_guard<std::mutex> lock(rendezvous->mutex);
        rendezvous->finished = true;
        rendezvous->over.notify_all();
    }

    void operator()()
    {
        // Direct, because this already runs on the target's thread; the result lands where the
        // caller's return argument points, which stays valid while the caller waits.
        const bool invoked = QMetaObject::invokeMethod(
            target, member, Qt::DirectConnection, result, arguments[0], arguments[1], arguments[2],
            arguments[3], arguments[4], arguments[5], arguments[6], arguments[7], arguments[8]);
        std::lock_guard<std::mutex> lock(rendezvous->mutex);
        rendezvous->invoked = invoked;
    }

private:
    std::shared_ptr<Rendezvous> rendezvous;
    QObject *target;
    const char *member;
    QGenericReturnArgument result;
    QGenericArgument arguments[9];
};

} // namespace

bool callAndWait(QObject *target, const char *member, QGenericReturnArgument result, QGenericArgument a0,
                 QGenericArgument a1, QGenericArgument a2, QGenericArgument a3, QGenericArgument a4,
                 QGenericArgument a5, QGenericArgument a6, QGenericArgument a7, QGenericArgument a8)
{
    if (!target)
        return false;
    // Posting and waiting here would block the very thread that must run the call, so it is
    // invoked at once.
    if (target->thread() == QThread::currentThread())
        return QMetaObject::invokeMethod(target, member, Qt::DirectConnection, result, a0, a1, a2, a3, a4, a5,
                                         a6, a7, a8);

    const auto rendezvous = std::make_shared<Rendezvous>();
    const QGenericArgument arguments[9] = {a0, a1, a2, a3, a4, a5, a6, a7, a8};
    if (!post(target, NamedCall(rendezvous, target, member, result, arguments)))
        return false;
    std::unique_lock<std::mutex> lock(rendezvous->mutex);
    // Waits for finished, not invoked: a spurious wakeup, or a call that has run but whose object
    // is not yet gone, keeps the caller waiting.
    rendezvous->over.wait(lock, [&] { return rendezvous->finished; });
    return rendezvous->invoked;
}

bool callAndWait(QObject *target, const char *member, QGenericArgument a0, QGenericArgument a1,
                 QGenericArgument a2, QGenericArgument a3, QGenericArgument a4, QGenericArgument a5,
                 QGenericArgument a6, QGenericArgument a7, QGenericArgument a8)
{
    // Same call with an empty return argument, for members whose result is not wanted.
    return callAndWait(target, member, QGenericReturnArgument(), a0, a1, a2, a3, a4, a5, a6, a7, a8);
}

} // namespace threadcalls
