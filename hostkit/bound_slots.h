// How a host object's member functions become the slots of a host table:
// the path every host call takes, so it is kept to a few instructions.
//
// Slots carry no context pointer, so a slot finds its run in storage of the
// controller's thread. It counts the call, marks the thread as inside the
// host (for the watchdog), calls the host's member function, non-virtually
// for a final host class, and looks at one word of signals: a stop asked
// for, or the watchdog's question whether the controller is still calling
// (a host may leave that look to its other slots, see answers_signals).
// Everything unusual (a stop, an exception, the watchdog) is off that path.
#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>

#include "host/host_io.h"
#include "hostkit/host.h"

namespace hostkit {


namespace slot_binding {

// Bits of run_link::signals.
constexpr uint32_t STOP = 1;      // leave at the end of this host call
constexpr uint32_t WATCHDOG = 2;  // the watchdog asks: any host call since? Cleared by the next one.

// What a slot needs of its run, in the controller thread's own storage so a
// slot reaches it without a pointer. Only that thread writes `calls` and
// `in_host_call`; other threads set bits of `signals`, under the run's lock
// and only while the thread runs.
struct run_link {
    host* device = nullptr;  // null: no controller runs on this thread
    uint64_t calls = 0;
    std::atomic<bool> in_host_call{false};
    // Changed only through signals_word(); read on every call by signals_set().
    uint32_t signals = 0;
    void* state = nullptr;   // the run's own record

    [[nodiscard]] std::atomic_ref<uint32_t> signals_word() { return std::atomic_ref<uint32_t>(signals); }
    // A volatile load, not an atomic one: GCC computes the address of a
    // thread-local atomic before loading it, two more instructions on every
    // host call. An aligned 32-bit load is single-copy atomic on the targets
    // built for (x86-64, AArch64), so it reads whole values all the same.
    [[nodiscard]] bool signals_set() const { return *static_cast<const volatile uint32_t*>(&signals) != 0; }
};

// In the executable's own thread storage (the host kit is a static library
// of programs), so a slot reaches it with no address to look up first.
extern constinit thread_local run_link this_thread_run [[gnu::tls_model("local-exec")]];

// Off the fast path: acts on the signals set (a stop leaves the controller).
void answer_signals();
// Inside a catch block: keeps the exception the host call threw for the outcome.
void keep_current_exception();
// Leaves the controller because the host call threw.
[[noreturn]] void leave_after_exception();

// A host whose slots always return promptly (none of them waits on anything)
// may say so with `static constexpr bool slots_return_promptly = true;`. Its
// calls are then not marked as inside the host: the mark only keeps the
// watchdog from counting a long host call as a hung controller.
template <class Host>
constexpr bool marks_host_calls() {
    if constexpr (requires { Host::slots_return_promptly; }) {
        return !Host::slots_return_promptly;
    } else {
        return true;
    }
}

// A host may let the slots its controller calls most skip the look at the
// signals, with `static constexpr bool answers_signals(host_slot slot)`
// false for them. A stop asked for, or the watchdog's question, is then
// answered at the next call of another slot: for a host that never stops
// itself in such a slot, and whose controller calls its other slots every
// cycle, a run still ends within the cycle and a busy controller is never
// taken for a hung one.
template <class Host, host_slot Slot>
constexpr bool answers_signals() {
    if constexpr (requires { Host::answers_signals(Slot); }) {
        return Host::answers_signals(Slot);
    } else {
        return true;
    }
}

// Calls the member function of `Slot` on the host. The call is through the
// host's own type, so for a final class it is a direct one.
template <host_slot Slot, class Host, class... Args>
auto call_member(Host& device, Args... args) {
    if constexpr (Slot == host_slot::write_pin) {
        return device.write_pin(args...);
    } else if constexpr (Slot == host_slot::read_pin) {
        return device.read_pin(args...);
    } else if constexpr (Slot == host_slot::read_analog) {
        return device.read_analog(args...);
    } else if constexpr (Slot == host_slot::write_analog) {
        return device.write_analog(args...);
    } else if constexpr (Slot == host_slot::put_byte_a) {
        return device.put_byte_a(args...);
    } else if constexpr (Slot == host_slot::get_byte_b) {
        return device.get_byte_b(args...);
    } else if constexpr (Slot == host_slot::put_byte_b) {
        return device.put_byte_b(args...);
    } else if constexpr (Slot == host_slot::now_ms) {
        return device.now_ms(args...);
    } else if constexpr (Slot == host_slot::wait_ms) {
        return device.wait_ms(args...);
    } else {
        static_assert(Slot == host_slot::wait_short);
        return device.wait_short(args...);
    }
}

// The host's member function, with the watchdog's mark around it when the
// host needs one and an exception kept for the outcome.
template <class Host, host_slot Slot, class... Args>
[[gnu::always_inline]] inline auto call_host(Args... args) {
    run_link& run = this_thread_run;
    ++run.calls;
    if constexpr (marks_host_calls<Host>()) {
        run.in_host_call.store(true, std::memory_order_relaxed);
    }
    Host& device = static_cast<Host&>(*run.device);
    using result_type = decltype(call_member<Slot>(device, args...));
    bool threw = false;
    if constexpr (std::is_void_v<result_type>) {
        try {
            call_member<Slot>(device, args...);
        } catch (...) {
            keep_current_exception();
            threw = true;
        }
        if constexpr (marks_host_calls<Host>()) {
            run.in_host_call.store(false, std::memory_order_relaxed);
        }
        if (threw) [[unlikely]] {
            leave_after_exception();
        }
    } else {
        result_type result{};
        try {
            result = call_member<Slot>(device, args...);
        } catch (...) {
            keep_current_exception();
            threw = true;
        }
        if constexpr (marks_host_calls<Host>()) {
            run.in_host_call.store(false, std::memory_order_relaxed);
        }
        if (threw) [[unlikely]] {
            leave_after_exception();
        }
        return result;
    }
}

// A call that finds signals set answers them first (a stop leaves here).
template <class Host, host_slot Slot, class... Args>
[[gnu::noinline, gnu::cold]] auto call_host_after_signals(Args... args) {
    answer_signals();
    return call_host<Host, Slot>(args...);
}

// A slot. The signals are answered as a call begins: a stop asked for in the
// call before (by its host, or from another thread since) ends the run there,
// so the host never sees another call; and the slow way is a jump, so the
// usual way keeps nothing aside for it.
template <class Host, host_slot Slot, class... Args>
auto forward(Args... args) {
    if constexpr (answers_signals<Host, Slot>()) {
        if (this_thread_run.signals_set()) [[unlikely]] {
            return call_host_after_signals<Host, Slot>(args...);
        }
    }
    return call_host<Host, Slot>(args...);
}

// The slots the controller must never call end the run.
host_io_unused_slot never_called(int index);

// The table for a host of type `Host`: with a final class, every call is a
// direct one that the compiler may inline.
template <class Host>
host_io table_for() {
    host_io io{};
    io.write_pin = forward<Host, host_slot::write_pin, int32_t, int32_t, uint8_t>;
    io.read_pin = forward<Host, host_slot::read_pin, int32_t, int32_t>;
    io.read_analog = forward<Host, host_slot::read_analog, int32_t, int32_t>;
    io.write_analog = forward<Host, host_slot::write_analog, int32_t, int32_t, uint32_t>;
    io.unused_4 = never_called(4);
    io.put_byte_a = forward<Host, host_slot::put_byte_a, int32_t, uint8_t>;
    io.get_byte_b = forward<Host, host_slot::get_byte_b, int32_t>;
    io.put_byte_b = forward<Host, host_slot::put_byte_b, int32_t, uint8_t>;
    io.unused_8 = never_called(8);
    io.unused_9 = never_called(9);
    io.now_ms = forward<Host, host_slot::now_ms>;
    io.unused_11 = never_called(11);
    io.unused_12 = never_called(12);
    io.unused_13 = never_called(13);
    io.unused_14 = never_called(14);
    io.wait_ms = forward<Host, host_slot::wait_ms, uint32_t>;
    io.wait_short = forward<Host, host_slot::wait_short, uint32_t>;
    io.unused_17 = never_called(17);
    io.unused_18 = never_called(18);
    return io;
}

}  // namespace slot_binding
}  // namespace hostkit
