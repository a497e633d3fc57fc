/*
 * Tests a queue of key codes shared between threads, and the worker thread that drains it into a
 * caller's action. Codes enter with EnQueue and leave at the front, either through TakeFront or
 * through a started KeyEventWorker that hands them to its action. Because the action runs on the
 * worker's thread, results are collected in Taken or an atomic, and testwait::Until waits for them
 * under a deadline. Each queue and collector is declared before its worker and so outlives it. The
 * module-wide queue outlives a test, so its test clears it first and last.
 */
#include <modules/runtime/key_event_queue.h>
#include <modules/runtime/lock.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "wait_until.h"

namespace {

using namespace modules::runtime;
using namespace std::chrono_literals;

// What a worker's action saw, in order.
class Taken {
public:
    void Add(int32_t code) {
        std::lock_guard lock(mutex_);
        codes_.push_back(code);
    }
    // Returns a copy made under the lock, so a test can compare it while the worker goes on
    // adding.
    std::vector<int32_t> Codes() {
        std::lock_guard lock(mutex_);
        return codes_;
    }
    // Leaves the locking to Codes: holding mutex_ here as well would lock a non-recursive mutex
    // twice.
    size_t Size() { return Codes().size(); }

private:
    std::mutex mutex_;
    std::vector<int32_t> codes_;
};

TEST(LockWrappers, ResultCodes) {
    EXPECT_EQ(kS_OK, 0);
    EXPECT_EQ(static_cast<uint32_t>(kE_OUTOFMEMORY), 0x8007000Eu);
    CriticalSection section;
    EXPECT_EQ(InitLock(section), kS_OK);
    EXPECT_TRUE(EnterLock(section));
    EXPECT_FALSE(section.mutex.try_lock());  // held
    EXPECT_TRUE(LeaveLock(section));
    // A successful try_lock takes the mutex, so it has to be unlocked again before section is
    // destroyed.
    EXPECT_TRUE(section.mutex.try_lock());
    section.mutex.unlock();
}

TEST(KeyEventQueue, OrderAndTheBack) {
    // Each step: the operation, then what QueueBack answers.
    const struct {
        char op;  // 'e' EnQueue, 't' take, 'c' clear
        int32_t code;
        int32_t back;
        int32_t taken;  // for 't': the code taken, or kQueueEmpty for none
    } steps[] = {
        {'c', 0, -1, 0},                                    // clearing an empty queue does nothing
        {'e', 5, 5, 0},   {'e', 7, 7, 0},  {'t', 0, 7, 5},  // the worker takes 5 first
        {'e', -3, -3, 0}, {'t', 0, -3, 7}, {'t', 0, -1, -3}, {'t', 0, -1, kQueueEmpty},
        {'e', 1, 1, 0},   {'e', 2, 2, 0},  {'c', 0, -1, 0},  {'t', 0, -1, kQueueEmpty},
    };
    KeyEventQueue queue;
    EXPECT_EQ(queue.QueueBack(), -1);
    int n = 0;
    for (const auto& s : steps) {
        // Every step fails on the same source lines, so the trace carries the step's number,
        // counted from 1.
        SCOPED_TRACE(++n);
        if (s.op == 'e') {
            queue.EnQueue(s.code);
        } else if (s.op == 'c') {
            queue.Clear();
        } else {
            const auto taken = queue.TakeFront();
            // An empty optional becomes kQueueEmpty, which lets one comparison serve both
            // outcomes. No step may therefore queue that value as a code.
            EXPECT_EQ(taken.value_or(kQueueEmpty), s.taken);
        }
        EXPECT_EQ(queue.QueueBack(), s.back);
    }
}

TEST(KeyEventQueue, ConcurrentProducersLoseNothingAndKeepEachOnesOrder) {
    constexpr int kProducers = 4;
    constexpr int kEach = 20000;
    KeyEventQueue queue;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&queue, p] {
            // The code holds both producer and position: 45003 is item 5003 of producer 2, since
            // 45003 / 20000 = 2. The ranges do not overlap, and together they cover 0 to 79999.
            for (int i = 0; i < kEach; ++i) queue.EnQueue(p * kEach + i);
        });
    // A reader of the back at the same time.
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            const int32_t back = queue.QueueBack();
            // A failed ASSERT returns from the lambda only, so the thread ends and the join below
            // still succeeds.
            ASSERT_GE(back, -1);
            ASSERT_LT(back, kProducers * kEach);
        }
    });
    for (auto& t : producers) t.join();
    // Set only after the producers are joined, so the reader may overlap with all the appends;
    // without it the reader would never end.
    done = true;
    reader.join();

    ASSERT_EQ(queue.Size(), static_cast<size_t>(kProducers * kEach));
    // next[p] is the position expected next from producer p. Codes of different producers may mix
    // freely, but within one producer a gap, repeat or swap fails the comparison.
    std::vector<int> next(kProducers, 0);
    while (auto code = queue.TakeFront()) {
        const int p = *code / kEach;
        ASSERT_EQ(*code % kEach, next[p]) << "producer " << p;
        ++next[p];
    }
    for (int p = 0; p < kProducers; ++p) EXPECT_EQ(next[p], kEach);
}

TEST(KeyEventWorker, DrainsInOrderEveryPoll) {
    KeyEventQueue queue;
    Taken taken;
    KeyEventWorker worker;
    ASSERT_TRUE(worker.Start(queue, [&](int32_t code) { taken.Add(code); }));
    EXPECT_FALSE(worker.Start(queue, [](int32_t) {}));  // already running
    EXPECT_TRUE(worker.IsRunning());

    // An append wakes nobody; the next poll finds the codes, in order.
    for (int round = 0; round < 3; ++round) {
        // Read before the codes are queued; afterwards the worker might already have added some,
        // and the wait for three more would never be met.
        const size_t before = taken.Size();
        for (int32_t c : {10, 11, 12}) queue.EnQueue(c + round * 10);
        ASSERT_TRUE(testwait::Until([&] { return taken.Size() == before + 3; }, 2s));
        // Holds at once only because a code leaves the queue before its action runs: when the
        // third is recorded, nothing is left.
        EXPECT_EQ(queue.QueueBack(), kQueueEmpty);
    }
    EXPECT_EQ(taken.Codes(), (std::vector<int32_t>{10, 11, 12, 20, 21, 22, 30, 31, 32}));

    worker.Stop();
    EXPECT_FALSE(worker.IsRunning());
    worker.Stop();  // harmless when stopped
}

// Nothing wakes the worker when a code is queued: its own 10 ms poll finds
// it, however late a loaded machine runs the poll.
TEST(KeyEventWorker, AQueuedCodeIsFoundByThePoll) {
    KeyEventQueue queue;
    std::atomic<int64_t> actedAt{0};
    KeyEventWorker worker;
    ASSERT_TRUE(worker.Start(
        queue, [&](int32_t) { actedAt = std::chrono::steady_clock::now().time_since_epoch().count(); }));
    // Longer than two poll periods, so the worker has met an empty queue before the code arrives.
    std::this_thread::sleep_for(25ms);
    // Taken before EnQueue, since the worker may act before EnQueue has even returned here.
    const auto queuedAt = std::chrono::steady_clock::now();
    queue.EnQueue(1);
    ASSERT_TRUE(testwait::Until([&] { return actedAt != 0; }, 10s));
    EXPECT_GE(std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(actedAt.load())),
              queuedAt);
    EXPECT_EQ(queue.Size(), 0u);
}

TEST(KeyEventWorker, StopLeavesCodesNotYetTakenAndActsOnNoMore) {
    KeyEventQueue queue;
    Taken taken;
    std::atomic<bool> release{false};
    KeyEventWorker worker;
    ASSERT_TRUE(worker.Start(queue, [&](int32_t code) {
        // Recorded before blocking, so that the test can tell the action has begun. Code 1 then
        // holds the worker inside its action until release is set.
        taken.Add(code);
        while (code == 1 && !release) std::this_thread::sleep_for(1ms);
    }));
    for (int32_t c : {1, 2, 3}) queue.EnQueue(c);
    ASSERT_TRUE(testwait::Until([&] { return taken.Size() == 1; }, 2s));

    // Stop waits for the action in progress, never holding the queue's lock:
    // appends go on meanwhile.
    std::thread stopper([&] { worker.Stop(); });
    EXPECT_TRUE(testwait::Until([&] { return !worker.IsRunning(); }, 10s));
    queue.EnQueue(4);
    // Set only once the stop has been seen. Released earlier, the worker could go on to take code
    // 2.
    release = true;
    stopper.join();

    EXPECT_EQ(taken.Codes(), std::vector<int32_t>{1});
    // Codes 2 and 3 were waiting when the stop came and 4 was added during it; only 1 had been
    // taken.
    EXPECT_EQ(queue.Size(), 3u);
    EXPECT_EQ(queue.QueueBack(), 4);
}

TEST(KeyEventWorker, StopFromItsOwnActionThenStartAgain) {
    KeyEventQueue queue;
    Taken taken;
    KeyEventWorker worker;
    ASSERT_TRUE(worker.Start(queue, [&](int32_t code) {
        taken.Add(code);
        // Here Stop runs on the worker's own thread, which cannot wait for its own end, so the
        // call has to return with the action still in progress.
        if (code == 99) worker.Stop();
    }));
    queue.EnQueue(99);
    queue.EnQueue(100);
    ASSERT_TRUE(testwait::Until([&] { return !worker.IsRunning(); }, 2s));
    // Three poll periods, in which a worker still running would have taken code 100.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(taken.Codes(), std::vector<int32_t>{99});

    // The same worker object starts again and finds the code left from its first run.
    ASSERT_TRUE(worker.Start(queue, [&](int32_t code) { taken.Add(code); }));
    ASSERT_TRUE(testwait::Until([&] { return taken.Size() == 2; }, 2s));
    EXPECT_EQ(taken.Codes(), (std::vector<int32_t>{99, 100}));
}

TEST(ModuleQueue, TheModuleWideFunctions) {
    ClearQueue();
    EXPECT_EQ(QueueBack(), -1);
    EnQueue(5);
    EnQueue(7);
    EXPECT_EQ(QueueBack(), 7);
    EXPECT_EQ(&ModuleQueue(), &ModuleQueue());

    Taken taken;
    ASSERT_TRUE(StartSendKeyWorker([&](int32_t code) { taken.Add(code); }));
    ASSERT_TRUE(testwait::Until([&] { return taken.Size() == 2; }, 2s));
    EXPECT_EQ(taken.Codes(), (std::vector<int32_t>{5, 7}));
    // The action refers to the local taken, so the worker has to stop before this test returns.
    StopSendKeyWorker();
    ClearQueue();
    EXPECT_EQ(QueueBack(), -1);
}

}  // namespace
