// Heap blocks for the picture rows; an exhausted heap is run-time error 203.
#pragma once

#include <cstddef>

#include "services/runtime.h"

void* HeapAllocate(std::size_t bytes, Where where = Where::current());
void HeapRelease(void* block);
// Tests: fail every allocation after `blocks` more have succeeded (-1: never).
void HeapSetLimit(long blocks);
