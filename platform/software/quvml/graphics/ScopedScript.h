#pragma once

#include <quvml/graphics/DXGI.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quvml::graphics::software {

/// What an adapter says of itself. The defaults are those of a graphics card.
struct AdapterProperties {
    std::wstring mDescription = L"Scripted adapter";
    UINT mVendorId = 0;
    UINT mDeviceId = 0;
    UINT mFlags = DXGI_ADAPTER_FLAG_NONE;
    UINT64 mBudget = 0;
    UINT64 mUsage = 0;
};

/// The calls whose result a script can decide.
enum class Call {
    kCreateFactory,
    kEnumAdapter,
    kGetAdapterDesc,
    kQueryVideoMemory,
    kCreateDevice,
    kCreateCommandQueue,
    kCreateDirectMLDevice,
    kCreateHeap,
    kCreatePlacedResource,
    kCreateCommittedResource,
    kMap,
    kSetPrivateData,
};

/// Lets a test decide, for the whole process and for as long as it lives, which adapters the software device lists and
/// which of its calls fail. Any thread. There is one script at a time: a second one throws `std::logic_error`.
///
///     ScopedScript script;
///     script.SetAdapters({{.mDescription = L"Fast card", .mBudget = 8'000'000'000}});
///     script.SetResult(Call::kCreateCommandQueue, E_OUTOFMEMORY);
///
/// This header doesn't exist on Windows.
class ScopedScript {
public:
    ScopedScript();
    ~ScopedScript();
    ScopedScript(const ScopedScript&) = delete;
    ScopedScript& operator=(const ScopedScript&) = delete;

    /// The adapters of the factories made from now on, fastest first.
    void SetAdapters(std::vector<AdapterProperties> adapters);

    /// From now on `call` answers a failed `result` without doing anything. A successful one lets it do its work,
    /// which for `kCreateDirectMLDevice` means that there is DirectML.
    void SetResult(Call call, HRESULT result);

    /// The same for one call only: the one after the next `skipped` calls.
    void SetResultOnce(Call call, HRESULT result, std::size_t skipped = 0);

    /// How often `call` was made under this script, failures included.
    std::size_t CallCount(Call call) const;

private:
    friend HRESULT ScriptedResult(Call call, HRESULT unscripted);
    friend std::optional<std::vector<AdapterProperties>> ScriptedAdapters();

    struct Record {
        std::size_t mCount = 0;
        std::optional<HRESULT> mResult;
        std::map<std::size_t, HRESULT> mResultByCount;
    };

    std::optional<std::vector<AdapterProperties>> mAdapters;
    std::map<Call, Record> mRecords;
};

/// The objects of the software device that exist now, from factories to resources; shows a leaked reference.
std::size_t LiveObjectCount();

} // namespace quvml::graphics::software
