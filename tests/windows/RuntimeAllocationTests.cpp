// Fails allocations of ONNX Runtime's DLL through its imports from the C runtime's heap, which its operator new and its
// allocators call. That operator new is Microsoft's, linked into the DLL, so a failure reaches the library in that
// compiler's words. AllocationFailureTests.cpp fails the runtime's allocations on Linux, through operator new.

#include "tests/onnxruntime/EvaluatorTest.h"

#include <windows.h>

#include <cstddef>
#include <cstring>

namespace quvml::evaluatortests {
namespace {

using Malloc = void* (*)(std::size_t);
using AlignedMalloc = void* (*)(std::size_t, std::size_t);

/// The number of the runtime's next allocations on this thread that fail.
thread_local int tFailuresLeft = 0;
Malloc gMalloc = nullptr;
AlignedMalloc gAlignedMalloc = nullptr;

bool TakeFailure()
{
    if (tFailuresLeft == 0) {
        return false;
    }
    --tFailuresLeft;
    return true;
}

void* FailingMalloc(std::size_t size)
{
    return TakeFailure() ? nullptr : gMalloc(size);
}

void* FailingAlignedMalloc(std::size_t size, std::size_t alignment)
{
    return TakeFailure() ? nullptr : gAlignedMalloc(size, alignment);
}

/// Points `module`'s import of `name` at `replacement`, and returns what it pointed at; null when there is no such
/// import.
void* ReplaceImport(HMODULE module, const char* name, void* replacement)
{
    auto* const base = reinterpret_cast<BYTE*>(module);
    const auto* const headers =
        reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* library = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         library->Name != 0; ++library) {
        const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + library->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal) ||
                std::strcmp(reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name,
                            name) != 0) {
                continue;
            }
            DWORD protection = 0;
            VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), PAGE_READWRITE, &protection);
            void* const original = reinterpret_cast<void*>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), protection, &protection);
            return original;
        }
    }
    return nullptr;
}

/// Fails the first allocation inside each call of the runtime's `Entry` while it lives: only the first, so that the
/// runtime still has the memory to report the failure.
template <auto Entry>
support::ScopedApiEntry<Entry> FailTheFirstAllocationInside()
{
    return support::ScopedApiEntry<Entry>([](auto... arguments) {
        tFailuresLeft = 1;
        OrtStatus* const status = (support::GetRealApi().*Entry)(arguments...);
        EXPECT_EQ(tFailuresLeft, 0) << "the runtime allocated nothing";
        tFailuresLeft = 0;
        return status;
    });
}

class RuntimeAllocationTest : public EvaluatorTest {
protected:
    static void SetUpTestSuite()
    {
        const HMODULE runtime = GetModuleHandleW(L"onnxruntime.dll");
        ASSERT_NE(runtime, nullptr);
        gMalloc = reinterpret_cast<Malloc>(ReplaceImport(runtime, "malloc", reinterpret_cast<void*>(FailingMalloc)));
        gAlignedMalloc = reinterpret_cast<AlignedMalloc>(
            ReplaceImport(runtime, "_aligned_malloc", reinterpret_cast<void*>(FailingAlignedMalloc)));
        ASSERT_NE(gMalloc, nullptr);
        ASSERT_NE(gAlignedMalloc, nullptr);
    }
};

TEST_F(RuntimeAllocationTest, APredictionOrALoadForWhichTheRuntimeCannotAllocateFailsForMemory)
{
    const auto evaluator = LoadHere(CreateAdditionModel());
    {
        const auto failing = FailTheFirstAllocationInside<&OrtApi::Run>();
        EXPECT_THAT([&] { evaluator->Predict(MakeAddition(1, 2), {}, {}); }, FailsForMemoryWith("bad allocation"));
    }
    ExpectItAdds(evaluator);

    const auto failing = FailTheFirstAllocationInside<&OrtApi::CreateSessionFromArray>();
    EXPECT_THAT([] { LoadHere(CreateAdditionModel()); }, FailsForMemoryWith("bad allocation"));
}

} // namespace
} // namespace quvml::evaluatortests
