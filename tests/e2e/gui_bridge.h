// Drives the program's GUI thread from the test's own thread, as a person
// at the screen does: the program runs its real start-up and event loops
// (login, wizard, message boxes and the pre-game dialog all run modal
// loops of their own) on the main thread, and every look at a widget or
// press of a button is handed to whichever loop runs at the time. A look
// waits for its answer with a limit; a press is posted and not waited for,
// since it may open a modal loop that returns only later.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMetaObject>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace e2e {

using Clock = std::chrono::steady_clock;

// Every wait's limit is taken this many times over. A limit only ends a
// road that has already gone wrong, and with two complete test runs at once
// the program's start, downloads and connections take several times as long
// as on a quiet machine.
inline constexpr int kLoadSlack = 3;

// What a wait of timeoutMs is given.
inline std::chrono::milliseconds Limit(int timeoutMs) {
    return std::chrono::milliseconds(timeoutMs) * kLoadSlack;
}

// Runs fn on the GUI thread; its result, or nothing when the GUI thread did
// not take it within limit. A call that started is always waited for (looks
// are short), so fn may refer to the caller's locals.
template <class F>
auto OnGuiWithin(F fn, std::chrono::milliseconds limit) -> std::optional<std::invoke_result_t<F>> {
    using T = std::invoke_result_t<F>;
    static_assert(!std::is_void_v<T>, "return a value (e.g. true) from a look");
    struct Box {
        std::mutex m;
        std::condition_variable cv;
        bool started = false;
        bool abandoned = false;
        std::optional<T> value;
    };
    auto box = std::make_shared<Box>();
    QMetaObject::invokeMethod(
        qApp,
        [box, fn = std::move(fn)]() mutable {
            {
                std::lock_guard<std::mutex> lock(box->m);
                if (box->abandoned) return;
                box->started = true;
            }
            T v = fn();
            std::lock_guard<std::mutex> lock(box->m);
            box->value = std::move(v);
            box->cv.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(box->m);
    if (!box->cv.wait_for(lock, limit, [&] { return box->value.has_value(); })) {
        if (!box->started) {
            box->abandoned = true;
            return std::nullopt;
        }
        box->cv.wait(lock, [&] { return box->value.has_value(); });
    }
    return std::move(box->value);
}

// OnGuiWithin for a wait of timeoutMs.
template <class F>
auto OnGui(F fn, int timeoutMs = 10000) -> std::optional<std::invoke_result_t<F>> {
    return OnGuiWithin(std::move(fn), Limit(timeoutMs));
}

// OnGui's result, or the type's empty value (a null pointer) when the GUI
// thread did not answer: the step then fails on what it looked for.
template <class F>
auto Look(F fn, int timeoutMs = 10000) -> std::invoke_result_t<F> {
    using T = std::invoke_result_t<F>;
    return OnGui(std::move(fn), timeoutMs).value_or(T{});
}

// Posts fn to the GUI thread and returns at once (a press that may open a
// modal loop). fn must own what it uses: it may run after the caller left.
inline void Post(std::function<void()> fn) {
    QMetaObject::invokeMethod(qApp, std::move(fn), Qt::QueuedConnection);
}

// Polls pred on the GUI thread every pollMs until it holds or timeoutMs
// (times the slack) passed; whether it held.
inline bool Until(const std::function<bool()>& pred, int timeoutMs, int pollMs = 20) {
    const auto deadline = Clock::now() + Limit(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        if (OnGuiWithin([&] { return pred(); }, left).value_or(false)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
}

// A left click on w, posted. A button is clicked as its own click() does
// (press and release on it), whatever its picture's hit area; other
// widgets get the mouse in their middle.
inline void Click(QWidget* w) {
    QPointer<QWidget> guard(w);
    Post([guard] {
        if (!guard) return;
        if (auto* button = qobject_cast<QAbstractButton*>(guard.data()))
            button->click();
        else
            QTest::mouseClick(guard, Qt::LeftButton);
    });
}

// Replaces what a line edit holds with text, typed key by key, posted.
inline void TypeInto(QWidget* edit, const QString& text) {
    QPointer<QWidget> guard(edit);
    Post([guard, text] {
        if (!guard) return;
        guard->setFocus();
        QTest::keyClick(guard, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(guard, Qt::Key_Backspace);
        QTest::keyClicks(guard, text);
    });
}

// The first widget of type T that is visible, among the top-level widgets
// and their children. GUI thread only.
template <class T>
T* FindVisible() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        if (auto* t = qobject_cast<T*>(top)) return t;
        for (T* child : top->findChildren<T*>())
            if (child->isVisible()) return child;
    }
    return nullptr;
}

// The first widget of type T, shown or not. GUI thread only.
template <class T>
T* FindAny() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* t = qobject_cast<T*>(top)) return t;
        const QList<T*> children = top->findChildren<T*>();
        if (!children.isEmpty()) return children.first();
    }
    return nullptr;
}

}  // namespace e2e
