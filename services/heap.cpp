// The heap for picture rows, with a limit the tests set to see error 203.
#include "services/heap.h"

#include <cstdlib>

namespace {

struct HeapState {
    long blocksLeft = -1;  // -1: no limit
};

HeapState Heap;

}  // namespace

void* HeapAllocate(std::size_t bytes, Where where) {
    if (Heap.blocksLeft == 0) RunError(ErrorHeapOverflow, where);
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block == nullptr) RunError(ErrorHeapOverflow, where);
    if (Heap.blocksLeft > 0) --Heap.blocksLeft;
    return block;
}

void HeapRelease(void* block) {
    std::free(block);
}

void HeapSetLimit(long blocks) {
    Heap.blocksLeft = blocks < 0 ? -1 : blocks;
}
