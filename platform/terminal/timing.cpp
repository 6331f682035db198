// The emulated display's clock: retrace ticks at the VGA's frame rate and
// the blink's phase, on the monotonic clock.
#include <errno.h>
#include <time.h>

#include <cmath>

#include "platform/terminal/internal.h"
#include "platform/terminal/state.h"

namespace terminal_host {

Instant Now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<Instant>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

Instant TickTime(std::int64_t k) {
    return TerminalHost.epoch +
           static_cast<Instant>(std::llround(static_cast<double>(k) * FramePeriod));
}

std::int64_t TickIndex(Instant t) {
    // The division is only a first estimate, since TickTime rounds to whole nanoseconds and the
    // floor can miss by one at a tick's edge. The loops settle it against TickTime itself, so that
    // from the epoch on TickTime(k) <= t < TickTime(k + 1).
    auto k = static_cast<std::int64_t>(
        std::floor(static_cast<double>(t - TerminalHost.epoch) / FramePeriod));
    while (TickTime(k + 1) <= t) ++k;
    while (k > 0 && TickTime(k) > t) --k;
    return k;
}

bool BlinkHidden(Instant t) {
    return ((TickIndex(t) / BlinkFrames) & 1) != 0;
}

Instant NextBlinkChange(Instant t) {
    std::int64_t phase = TickIndex(t) / BlinkFrames;
    return TickTime((phase + 1) * BlinkFrames);
}

void SleepUntil(Instant t) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(t / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(t % 1'000'000'000);
    // The deadline is absolute, so after a signal the same ts is slept on again and the
    // interruptions do not lengthen the wait.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

}  // namespace terminal_host
