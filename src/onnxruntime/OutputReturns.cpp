/*
 * Sends loans round between the worker and the threads that drop values. `Share` puts a value in a
 * loan, the shared pointer's deleter pushes the loan onto the atomic list, and the worker later
 * takes that list whole, keeping or releasing the values and reusing the loans. The list starts
 * closed; `Share` opens it and `Close` shuts it.
 */
#include "onnxruntime/OutputReturns.h"

#include <quvcore/allocator/STLAllocator.h>

#include <memory>
#include <utility>

namespace quvml::ort {

struct OutputReturns::Loan {
    explicit Loan(std::shared_ptr<ReturnList> list) : mList(std::move(list)) {}

    Ort::Value mValue{nullptr};
    std::size_t mSlot = kNoSlot;
    std::shared_ptr<ReturnList> mList;
    // Links the loan among the returned ones or the spares, never both at once.
    Loan* mNext = nullptr;
};

OutputReturns::OutputReturns() : mReturned(quvcore::allocator::MakeShared<ReturnList>(kClosed)) {}

OutputReturns::~OutputReturns()
{
    // Closing comes first, because it can add loans to the spares that the loop then frees.
    Close();
    while (mSpares != nullptr) {
        Destroy(std::exchange(mSpares, mSpares->mNext));
    }
}

std::shared_ptr<Ort::Value> OutputReturns::Share(Ort::Value value, std::size_t slot)
{
    // Growing may throw, so it happens before a loan is taken. It also lets `Collect`, which must
    // not throw, rely on the slots being there.
    if (slot != kNoSlot && mIsKeeping && slot >= mKept.size()) {
        mKept.resize(slot + 1);
    }
    Loan* loan = mSpares;
    if (loan != nullptr) {
        mSpares = loan->mNext;
        --mSpareCount;
    } else {
        loan = quvcore::allocator::STLAllocator<Loan>().allocate(1);
        std::construct_at(loan, mReturned);
    }
    loan->mValue = std::move(value);
    loan->mSlot = slot;
    // Should the shared pointer's counts find no memory, the loan is returned at once.
    std::shared_ptr<Ort::Value> shared(
        &loan->mValue, [loan](Ort::Value* /*value*/) { Return(loan); }, quvcore::allocator::STLAllocator<Ort::Value>());
    // This also reopens a closed list: its mark makes the word nonzero, so it is exchanged for 0.
    CollectReturned();
    return shared;
}

Ort::Value OutputReturns::TakeKept(std::size_t slot)
{
    CollectReturned();
    // Moving the value out leaves null, which frees the slot for the next return.
    return slot < mKept.size() ? std::move(mKept[slot]) : Ort::Value(nullptr);
}

void OutputReturns::StopKeeping() noexcept
{
    mIsKeeping = false;
    mKept.clear();
}

void OutputReturns::Close() noexcept
{
    Collect(mReturned->exchange(kClosed, std::memory_order_acquire));
    // Follows `Collect`, which may just have filled some slots. The slots themselves remain for
    // later use.
    for (Ort::Value& kept : mKept) {
        kept = Ort::Value(nullptr);
    }
}

void OutputReturns::CollectReturned() noexcept
{
    // The list is the worker's to empty, so a list found empty is at worst one that has just been pushed to.
    if (mReturned->load(std::memory_order_relaxed) != 0) {
        // Acquire pairs with the release in `Return`, so the worker sees what the holders wrote.
        Collect(mReturned->exchange(0, std::memory_order_acquire));
    }
}

void OutputReturns::Return(Loan* loan) noexcept
{
    static_assert(alignof(Loan) > kClosed, "a loan's address leaves the mark of a closed list free");
    ReturnList& list = *loan->mList;
    std::uintptr_t first = list.load(std::memory_order_relaxed);
    do {
        if ((first & kClosed) != 0) {
            Destroy(loan);
            return;
        }
        // A failed exchange reloads `first`, so the mark is tested again. Once the exchange
        // succeeds, the loan is the worker's and must not be touched here.
        loan->mNext = reinterpret_cast<Loan*>(first);
    } while (!list.compare_exchange_weak(first, reinterpret_cast<std::uintptr_t>(loan), std::memory_order_release,
                                         std::memory_order_relaxed));
}

void OutputReturns::Destroy(Loan* loan) noexcept
{
    std::destroy_at(loan);
    quvcore::allocator::STLAllocator<Loan>().deallocate(loan, 1);
}

void OutputReturns::Collect(std::uintptr_t list) noexcept
{
    for (Loan* loan = reinterpret_cast<Loan*>(list & ~kClosed); loan != nullptr;) {
        // Read first, since the loan is relinked or destroyed below.
        Loan* const next = loan->mNext;
        const std::size_t slot = std::exchange(loan->mSlot, kNoSlot);
        // One value for each slot: any further one is released, and so is every one once nothing is kept.
        if (slot < mKept.size() && mKept[slot] == nullptr) {
            mKept[slot] = std::move(loan->mValue);
        }
        loan->mValue = Ort::Value(nullptr);
        if (mSpareCount < kMostSpareLoans) {
            loan->mNext = std::exchange(mSpares, loan);
            ++mSpareCount;
        } else {
            Destroy(loan);
        }
        loan = next;
    }
}

} // namespace quvml::ort
