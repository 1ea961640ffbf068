// SPDX-License-Identifier: MIT
// The frame path allocates nothing: heap calls made by the program's own code are counted
// while frames are drawn. GL, GLU and SDL live in shared libraries and are not counted.
#include "field_fixture.h"
#include "frame_probe.h"
#include "renderer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

// Volatile: an optimiser takes malloc for a call that touches no memory of ours, and would
// move or drop the stores around it.
namespace {
volatile bool counting = false;
volatile long own_allocations = 0;
} // namespace

// Calls from shared libraries go straight to the C library; these wraps see only calls made
// from code linked into this binary: the program's own.
extern "C" void *__real_malloc(std::size_t);
extern "C" void *__real_calloc(std::size_t, std::size_t);
extern "C" void *__real_realloc(void *, std::size_t);
extern "C" void *__wrap_malloc(std::size_t n)
{
    own_allocations = own_allocations + counting;
    return __real_malloc(n);
}
extern "C" void *__wrap_calloc(std::size_t n, std::size_t size)
{
    own_allocations = own_allocations + counting;
    return __real_calloc(n, size);
}
extern "C" void *__wrap_realloc(void *p, std::size_t n)
{
    own_allocations = own_allocations + counting;
    return __real_realloc(p, n);
}

// operator new is used by C++ in shared libraries too (Mesa's LLVM): count only the calls
// whose caller lies in this binary's own code.
extern "C" char __executable_start, etext;

static void *counted_new(std::size_t n, const void *caller)
{
    if (counting && caller >= &__executable_start && caller < &etext)
        own_allocations = own_allocations + 1;
    if (void *p = __real_malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}

void *operator new(std::size_t n)
{
    return counted_new(n, __builtin_return_address(0));
}
void *operator new[](std::size_t n)
{
    return counted_new(n, __builtin_return_address(0));
}
void *operator new(std::size_t n, const std::nothrow_t &) noexcept
{
    try {
        return counted_new(n, __builtin_return_address(0));
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void *p) noexcept
{
    std::free(p);
}
void operator delete[](void *p) noexcept
{
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void *p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

TEST(Allocation, FramesThatDoNotReportAllocateNothing)
{
    require_fresh_process();
    open_gl_window();
    build_field_from_seed(1);
    fake_ticks = 0;
    drawGLScene(); // GL may set itself up on the first frame

    counting = true;
    // 10 ms a frame for almost five seconds: roll steps on every fifth frame, no report yet.
    for (Uint32 t = 10; t < 5000; t += 10) {
        fake_ticks = t;
        drawGLScene();
    }
    counting = false;
    EXPECT_EQ(long(own_allocations), 0);
    EXPECT_EQ(window_caption(), "") << "no report came in the counted frames";
}

// The blocks go through volatile pointers: an optimiser may drop a new/delete or malloc/free
// pair whose block is never looked at.
TEST(Allocation, CountsWhatOwnCodeAllocates)
{
    int *volatile box;
    void *volatile block;
    counting = true;
    box = new int(1);
    block = std::malloc(8);
    counting = false;
    EXPECT_EQ(long(own_allocations), 2);
    delete box;
    std::free(block);
}

} // namespace
