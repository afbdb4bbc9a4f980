#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

#include "tws/messages.hpp"

// A decoded message as it travels from the reader thread to its consumer. The large kinds
// (openOrder alone is over 3 KB) are built once on the heap and then only their pointer moves,
// so a queue slot stays under a hundred bytes and handing a message on costs no copying.
namespace quennet::tws::detail {

template <class T>
class Boxed {
public:
    // Builds the message in its heap slot from what `make()` returns, without moving it.
    template <class Make>
    static Boxed make(Make&& make) {
        Boxed box;
        box.value_.reset(new T(std::forward<Make>(make)()));
        return box;
    }
    explicit Boxed(T value) : value_(std::make_unique<T>(std::move(value))) {}

    // A copy copies the message (the reader copies only when several routes take one message).
    Boxed(const Boxed& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
    Boxed& operator=(const Boxed& other) {
        if (this != &other) value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
        return *this;
    }
    Boxed(Boxed&&) noexcept = default;
    Boxed& operator=(Boxed&&) noexcept = default;
    ~Boxed() = default;

    T& get() { return *value_; }
    const T& get() const { return *value_; }

private:
    Boxed() = default;
    std::unique_ptr<T> value_;
};

// Messages larger than this travel boxed.
inline constexpr std::size_t kInlineMessageLimit = 128;

template <class T>
inline constexpr bool kTravelsBoxed = sizeof(T) > kInlineMessageLimit;

// The queue form of message kind T.
template <class T>
using Slot = std::conditional_t<kTravelsBoxed<T>, Boxed<T>, T>;

template <class V>
struct QueuedOf;
template <class... Ts>
struct QueuedOf<std::variant<Ts...>> {
    using type = std::variant<Slot<Ts>...>;
};

// Every message kind of Incoming, the large ones boxed.
using Queued = QueuedOf<Incoming>::type;

// The message kind a slot type holds.
template <class S>
struct MessageOf {
    using type = S;
};
template <class T>
struct MessageOf<Boxed<T>> {
    using type = T;
};
template <class S>
using MessageOf_t = typename MessageOf<std::decay_t<S>>::type;

// The message inside a slot.
template <class T>
T& open_slot(T& message) {
    return message;
}
template <class T>
T& open_slot(Boxed<T>& box) {
    return box.get();
}

template <class T>
[[nodiscard]] bool holds(const Queued& item) {
    return std::holds_alternative<Slot<T>>(item);
}

// The message of kind T in `item`, or nullptr.
template <class T>
[[nodiscard]] T* peek(Queued& item) {
    auto* slot = std::get_if<Slot<T>>(&item);
    return slot == nullptr ? nullptr : &open_slot(*slot);
}

// Puts a decoded message into its queue form; `make()` returns the message.
template <class Make>
Queued queued_from(Make&& make) {
    using T = std::invoke_result_t<Make>;
    if constexpr (kTravelsBoxed<T>) {
        return Queued(std::in_place_type<Boxed<T>>, Boxed<T>::make(std::forward<Make>(make)));
    } else {
        return Queued(std::in_place_type<T>, std::forward<Make>(make)());
    }
}

// Takes the message out of its queue form.
[[nodiscard]] inline Incoming to_incoming(Queued&& item) {
    return std::visit(
        [](auto&& slot) -> Incoming {
            using T = MessageOf_t<decltype(slot)>;
            return Incoming(std::in_place_type<T>, std::move(open_slot(slot)));
        },
        std::move(item));
}

}  // namespace quennet::tws::detail
