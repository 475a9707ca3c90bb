#pragma once

#include <quvcore/async/FutureState.h>

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

namespace quvcore::async {

/// The producer's side of a future. Get one from `CreateFutureAndPromise`.
///
/// The first value or exception stands, and later ones are ignored. So is a result that no future waits for any more:
/// a promise does not keep the state alive. When the last copy of a promise goes without a result, the future fails
/// with `BrokenPromiseException`. Copies may be used on any threads.
template <class T>
class Promise {
public:
    using State = detail::FutureState<T>;

    Promise() = default;

    explicit Promise(const std::shared_ptr<State>& state) : mState(state)
    {
        if (state) {
            state->AddPromise();
        }
    }

    Promise(const Promise& other) : Promise(other.GetState()) {}
    Promise(Promise&& other) noexcept = default;

    Promise& operator=(Promise other) noexcept
    {
        mState.swap(other.mState);
        return *this;
    }

    ~Promise()
    {
        if (const auto state = GetState()) {
            state->RemovePromise();
        }
    }

    /// Whether anybody still holds the future, or one derived from it.
    bool IsValid() const noexcept { return !mState.expired(); }

    /// Moves from `value` only if it becomes the result.
    void SetValue(detail::StoredValue<T>&& value) const
    {
        if (const auto state = GetState()) {
            state->SetValue(std::move(value));
        }
    }

    void SetValue() const
    {
        static_assert(std::is_void_v<T>, "this promise needs a value");
        SetValue({});
    }

    /// A null exception is ignored.
    void SetException(std::exception_ptr exception) const
    {
        if (const auto state = GetState()) {
            state->SetException(std::move(exception));
        }
    }

    /// Empty when the promise is not valid.
    std::shared_ptr<State> GetState() const noexcept { return mState.lock(); }

private:
    std::weak_ptr<State> mState;
};

} // namespace quvcore::async
