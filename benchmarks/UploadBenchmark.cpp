// Times uploads to the software device, back to back, beside plain copies on the same thread. The uploaders are not
// exported, so this program is linked with the library's objects.

#include "benchmarks/Ratios.h"
#include "examples/HostModel.h"
#include "gpu/win/DX12IntegratedUploader.h"

#include <quvcore/async/CallAsync.h>
#include <quvcore/threads/AsyncThreadedExecutor.h>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

int main(int argc, char** argv) // NOLINT(bugprone-exception-escape): a failure should end the run, loudly
{
    using namespace quvml;

    constexpr std::size_t kBytes = std::size_t{4} << 20;
    constexpr std::size_t kCount = kBytes / sizeof(float);
    constexpr std::size_t kPooledHeaps = 2;

    Microsoft::WRL::ComPtr<ID3D12Device> device;
    if (FAILED(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(&device)))) {
        return EXIT_FAILURE;
    }
    const auto executor = quvcore::threads::CreateAsyncThreadedExecutor("uploads", 1);
    const auto uploader = gpu::DX12IntegratedUploader::Create(
        executor, gpu::DX12UploadHeapRecycler::Create(executor, kPooledHeaps, kBytes, 1, device), device);

    const IMLFeatureRef tensor = example::MakeTensor(Vector<float>(kCount, 1.F));
    const gpu::TensorDescriptionMap descriptions{
        {"input", InterfaceRef<ITensorFeatureDescription>(example::FloatDescription::Create("input", {kCount}))}};
    // Each upload starts from the continuation of the one before, so that no time goes into waking this thread.
    Future<void> latest;
    const std::function<void(int, Promise<void>)> uploadInTurn = [&](int count, const Promise<void>& done) {
        if (count == 0) {
            done.SetValue();
            return;
        }
        latest = uploader->UploadCPUTensors({{"input", tensor}}, descriptions)
                     .Then([&, count, done](const utility::FeatureContainerVector&) { uploadInTurn(count - 1, done); });
    };
    const auto upload = [&](int count) {
        const auto all = quvcore::async::CreateFutureAndPromise<void>();
        example::Await(quvcore::async::CallAsync(executor, [&] { uploadInTurn(count, all.promise); }));
        example::Await(all.future);
        executor->WaitUntilIdle();
    };

    // It begins at a page, as a heap does.
    struct alignas(4096) Pages : std::array<unsigned char, kBytes> {};
    const auto target = std::make_unique<Pages>();
    const auto copy = [&, source = ITensorMLFeatureAccessorRef(tensor)->GetData()](int count) {
        example::Await(quvcore::async::CallAsync(executor, [&] {
            for (int i = 0; i < count; ++i) {
                benchmark::DoNotOptimize(std::memcpy(target->data(), source, kBytes));
            }
        }));
    };

    const std::vector<benchmarks::Work> works{{"upload, 4 MiB", 256, upload}, {"memcpy", 256, copy}};
    const std::vector<benchmarks::Target> targets{{"upload, 4 MiB", "memcpy", 1.3}};
    return benchmarks::CompareWithTargets({argv, argv + argc}, works, targets);
}
