// The fresh files of the files being written, in a small table that is safe
// to walk from a signal handler: a program that ends while writing (run-time
// error, Ctrl-Break, a fatal signal) removes them and leaves the old files
// untouched.
#include <atomic>
#include <csignal>
#include <cstring>

#include "services/files_internal.h"

namespace {

constexpr int PendingSlots = 16;

struct PendingSlot {
    volatile std::sig_atomic_t used;
    char path[SysPathMax];
};

PendingSlot Pending[PendingSlots];

}  // namespace

bool RegisterPending(const std::string& path) {
    if (path.size() >= SysPathMax) return false;
    for (PendingSlot& slot : Pending) {
        if (slot.used) continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        // A signal handler that sees the slot in use must see the whole name.
        std::atomic_signal_fence(std::memory_order_seq_cst);
        slot.used = 1;
        return true;
    }
    return false;
}

void ForgetPending(const std::string& path) {
    for (PendingSlot& slot : Pending) {
        if (slot.used && path == slot.path) slot.used = 0;
    }
}

void ForgetAllPending() {
    for (PendingSlot& slot : Pending) slot.used = 0;
}

void RemovePendingFiles() {
    for (PendingSlot& slot : Pending) {
        if (!slot.used) continue;
        SysUnlink(slot.path);
        slot.used = 0;
    }
}
