#include "Interruption.h"

#include <csignal>

namespace
{
volatile std::sig_atomic_t signalled = 0;

void noteSignal(int)
{
    signalled = 1;
}
} // namespace

namespace Interruption
{
void catchSignals()
{
    struct sigaction action = {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a read waiting on a pipe returns EINTR and the loop looks here
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

bool requested()
{
    return signalled != 0;
}

void stopIfRequested()
{
    if (requested())
        throw Interrupted();
}
} // namespace Interruption
