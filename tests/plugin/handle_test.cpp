// The reference-counted handle and the per-thread records.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cctype>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "host/value.h"
#include "host/value_factory.h"
#include "plugin/host_ptr.h"
#include "plugin/thread_context.h"

namespace {

using BNB_PLUGIN::CurrentThreadData;
using BNB_PLUGIN::host_ptr;
using BNB_PLUGIN::PluginThreadData;

// Counts how often it was destroyed through `release`, as a host object is.
struct Probe {
    // Keeps a reference to the test's counter, which must therefore outlive every handle to the
    // probe.
    explicit Probe(std::atomic<int>& released) : m_released(released) {}
    // Ends the probe as a host object ends: it deletes itself, so it has to come from `new`. The
    // count is raised before `delete this`, because `m_released` is a member and must not be
    // touched afterwards.
    void release(int flags) {
        EXPECT_EQ(flags, 1);
        ++m_released;
        delete this;
    }
    std::atomic<int>& m_released;
};

// One way of using a handle. `use` receives the sole owner of a probe and must leave it the sole
// owner, since the test checks for a count of 1 and no release once it returns.
struct HandleCase {
    const char* what;
    void (*use)(host_ptr<Probe>& original);  // may copy, assign and drop; the original survives
};

// The lambdas capture nothing, which lets them convert to the plain function pointer in
// `HandleCase`.
const HandleCase kHandleCases[] = {
    {"copy construction", [](host_ptr<Probe>& p) { host_ptr<Probe> copy(p); EXPECT_EQ(copy.get(), p.get()); }},
    {"copy assignment over an empty handle", [](host_ptr<Probe>& p) { host_ptr<Probe> copy; copy = p; }},
    {"self-assignment", [](host_ptr<Probe>& p) {
         // Assigning through a second name for the same handle. If the assignment dropped the old
         // share before taking the new one, the count would go from 1 to 0 and the probe would be
         // released here.
         host_ptr<Probe>& alias = p;
         p = alias;
         EXPECT_EQ(p.use_count(), 1);
     }},
    {"assignment between two handles of the object", [](host_ptr<Probe>& p) {
         // The shares are p, a and b. Assigning b to a gives up one share and takes one of the
         // same object, so the count stays at 3.
         host_ptr<Probe> a(p), b(p);
         a = b;
         EXPECT_EQ(p.use_count(), 3);
     }},
    {"move construction and move assignment", [](host_ptr<Probe>& p) {
         // The share made here travels from `copy` to `moved` to `target` without being counted
         // again: p and `target` make 2, and `copy` is left empty.
         host_ptr<Probe> copy(p);
         host_ptr<Probe> moved(std::move(copy));
         host_ptr<Probe> target;
         target = std::move(moved);
         EXPECT_FALSE(copy);
         EXPECT_EQ(p.use_count(), 2);
     }},
    {"assigning another object drops this one's share", [](host_ptr<Probe>& p) {
         // Declared before `copy`, so it is destroyed after the handle whose probe refers to it.
         std::atomic<int> otherReleased{0};
         host_ptr<Probe> copy(p);
         // The assignment takes p from 2 shares back to 1. The temporary is gone by the end of the
         // statement, so `copy` is the only handle to the second probe and the reset below
         // releases it.
         copy = host_ptr<Probe>(new Probe(otherReleased));
         EXPECT_EQ(p.use_count(), 1);
         copy.reset();
         EXPECT_EQ(otherReleased, 1);
     }},
};

// GoogleTest finds this overload by argument-dependent lookup and prints the description in place
// of the raw bytes of the struct.
void PrintTo(const HandleCase& handleCase, std::ostream* out) { *out << handleCase.what; }

class HostPtrTest : public testing::TestWithParam<HandleCase> {};

TEST_P(HostPtrTest, SharesTheObjectAndTheLastHandleReleasesItOnce) {
    std::atomic<int> released{0};
    {
        // The inner block ends the last handle before the final check. `released` lives outside
        // it, because the probe writes to it while being released.
        host_ptr<Probe> original(new Probe(released));
        GetParam().use(original);
        EXPECT_EQ(released, 0);
        EXPECT_EQ(original.use_count(), 1);
    }
    EXPECT_EQ(released, 1);
}

INSTANTIATE_TEST_SUITE_P(Uses, HostPtrTest, testing::ValuesIn(kHandleCases),
                         [](const testing::TestParamInfo<HandleCase>& info) {
                             std::string name = info.param.what;
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter name, and the names must differ within the suite.
                             // "self-assignment" becomes "self_assignment". The cast is needed
                             // because `isalnum` is undefined for negative char values.
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

TEST(HostPtr, EmptyHandlesHaveNoCounter) {
    host_ptr<Probe> empty(nullptr);
    host_ptr<Probe> copy(empty);
    EXPECT_EQ(empty.use_count(), 0);
    EXPECT_EQ(copy.get(), nullptr);
}

TEST(HostPtr, CountsCopiesMadeAndDroppedOnSeveralThreadsAtOnce) {
    std::atomic<int> released{0};
    // This handle stays alive through all rounds, so the count may not reach 0 before the reset.
    // The threads only read it.
    host_ptr<Probe> shared(new Probe(released));
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    // Holds the threads until all 8 are running, so that their rounds overlap.
    std::barrier start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            start.arrive_and_wait();
            for (int i = 0; i < kRounds; ++i) {
                // Each round adds two shares and drops both, which makes 8 × 20000 × 2 = 320000
                // increments and as many decrements. A single lost update would leave a count
                // other than 1 or release the probe early.
                host_ptr<Probe> copy(shared);
                host_ptr<Probe> second;
                second = copy;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(shared.use_count(), 1);
    EXPECT_EQ(released, 0);
    shared.reset();
    EXPECT_EQ(released, 1);
}

TEST(HostPtr, ValueAccessFillsAnEmptyValueFromTheThreadsFactory) {
    auto session = std::make_shared<tulvar_host::HostSession>();
    host_ptr<BNB_PLUGIN::ivalue_factory> factory(new tulvar_host::ValueFactory(session));
    // The record holds a plain pointer and no share, so `factory` must stay alive while it is set.
    CurrentThreadData().m_valueFactory = factory.get();
    host_ptr<BNB_PLUGIN::ivalue> value;
    // `value()` is called on an empty handle here and fills it, which is why `->` and `get()` can
    // be used below.
    ASSERT_NE(value.value(), nullptr);
    value->setInt(5);
    EXPECT_EQ(static_cast<tulvar_host::Value*>(value.get())->intValue(), 5);
    // The thread's record outlasts this test while the factory does not, so the pointer is cleared
    // before `factory` goes out of scope.
    CurrentThreadData().m_valueFactory = nullptr;

    // A thread bound to no factory gets no value, and the handle stays empty.
    std::thread([] {
        host_ptr<BNB_PLUGIN::ivalue> unbound;
        EXPECT_EQ(unbound.value(), nullptr);
        EXPECT_FALSE(unbound);
    }).join();
}

TEST(ThreadRecords, SameThreadSameRecordOtherThreadsOtherRecords) {
    PluginThreadData* mine = &CurrentThreadData();
    EXPECT_EQ(&CurrentThreadData(), mine);
    // Only the address is kept and compared. The other thread has ended by then, so the record is
    // not read through this pointer.
    PluginThreadData* other = nullptr;
    std::thread([&] { other = &CurrentThreadData(); }).join();
    EXPECT_NE(other, mine);
}

// Many threads look up their first record at the same moment; a lost link would show as a
// thread getting a second, different record on its next lookup.
TEST(ThreadRecords, ThreadsAppendingAtTheSameMomentLoseNone) {
    constexpr int kThreads = 32;
    std::barrier sync(kThreads);
    // Each thread writes only its own index, so the vectors need no lock, and the joins make the
    // writes visible to the checks.
    std::vector<PluginThreadData*> first(kThreads), again(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            sync.arrive_and_wait();
            first[t] = &CurrentThreadData();
            sync.arrive_and_wait();  // every thread has appended before anyone looks again
            again[t] = &CurrentThreadData();
            sync.arrive_and_wait();  // all alive, so no thread id has been reused
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(first, again);
    // Equal vectors show only that each thread found its own record again. The set shows that the
    // 32 records are distinct, as a shared one would make it smaller.
    EXPECT_EQ(std::set<PluginThreadData*>(first.begin(), first.end()).size(), static_cast<std::size_t>(kThreads));
}

}  // namespace
