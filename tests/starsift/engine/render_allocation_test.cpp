// Drawing a frame allocates nothing: the renderer's tables and images exist from its
// construction. Counted by replacing the global allocation functions of this test program.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "render_scene.h"
#include "starsift/engine/display_rendering.h"
#include "starsift/engine/mode_flags.h"

namespace {

// Counts every call that reaches the replaced allocation functions below; the test compares it
// before and after drawing.
std::atomic<long> allocationCount{0};

// A zero-byte request is passed to malloc as one byte. It therefore gets a distinct non-null
// block, rather than a null that the throwing forms would turn into bad_alloc.
void* CountedAllocation(std::size_t size) noexcept {
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

// The throwing forms keep the standard contract of throwing std::bad_alloc when malloc fails; the
// nothrow forms return its null instead.
void* operator new(std::size_t size) {
    if (void* p = CountedAllocation(size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = CountedAllocation(size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return CountedAllocation(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return CountedAllocation(size);
}
// Each replaced operator new takes its memory from malloc, so every delete form hands the pointer
// to free.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace starsift {
namespace {

TEST(RenderAllocation, DrawingAFrameAllocatesNothing) {
    using namespace ModeFlags;
    // Each set mixes view flags with low-bit values, and the last sets a value at bit 6, so
    // several drawing paths are counted.
    const uint32_t flagSets[] = {Crosshair | Enhance | 0x5, GuideView | BigView | 0x6,
                                 SeeingView | LockStar | 0x1, 1u << 6};
    testing::RenderScene scene(1920, 1080);
    scene.PlaceStar(900.0f, 500.0f);
    scene.SetStack(80, 80, 200.0f);
    DisplayRenderer renderer;
    const long probe = allocationCount.load();
    // One direct allocation must raise the count by exactly one, which shows the replacement is in
    // effect. volatile keeps the new and delete pair from being optimised away.
    void* volatile sample = ::operator new(16);
    ::operator delete(sample);
    ASSERT_EQ(allocationCount.load() - probe, 1) << "allocations are not counted";
    // The scene and the renderer were built before counting began, so any allocation counted here
    // happened inside the four drawing calls for that flag set.
    for (const uint32_t flags : flagSets) {
        scene.parameters().modeFlags = flags;
        const long before = allocationCount.load();
        renderer.FindComa(scene.stack());
        renderer.DrawLiveView(scene.dest(), scene.Inputs());
        renderer.DrawZoomAndPlots(scene.dest(), scene.Inputs());
        renderer.DrawComaMarker(scene.dest(), scene.Inputs());
        EXPECT_EQ(allocationCount.load() - before, 0) << "flags " << flags;
    }
}

}  // namespace
}  // namespace starsift
