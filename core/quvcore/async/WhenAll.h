#pragma once

#include <quvcore/allocator/STLAllocator.h>
#include <quvcore/async/CompoundFuture.h>
#include <quvcore/async/Future.h>

#include <tuple>
#include <utility>

namespace quvcore::async {

/// The future of both values, on the first future's executor. When both fail, it has the second's exception.
template <class A, class B>
[[nodiscard]] Future<std::tuple<A, B>> WhenAll(Future<A> first, Future<B> second)
{
    auto compound = CompoundFuture::Create(first.GetContinuationExecutor());
    compound.AddFuture(first);
    compound.AddFuture(second);
    compound.Close();
    return compound.GetCompletionFuture().Then([first = std::move(first), second = std::move(second)] {
        B secondValue = second.GetReadyValue();
        return std::tuple<A, B>(first.GetReadyValue(), std::move(secondValue));
    });
}

/// The future of all values in order, on the first future's executor. It waits for every future, and then has the
/// exception of the first in the list that failed.
template <class T>
[[nodiscard]] Future<allocator::Vector<T>> WhenAll(allocator::Vector<Future<T>> futures)
{
    if (futures.empty()) {
        return MakeReadyFuture(allocator::Vector<T>());
    }
    auto compound = CompoundFuture::Create(futures.front().GetContinuationExecutor());
    for (const Future<T>& future : futures) {
        compound.AddFuture(future);
    }
    compound.Close();
    return compound.GetCompletionFuture().Then([futures = std::move(futures)] {
        allocator::Vector<T> values;
        values.reserve(futures.size());
        for (const Future<T>& future : futures) {
            values.push_back(future.GetReadyValue());
        }
        return values;
    });
}

} // namespace quvcore::async
