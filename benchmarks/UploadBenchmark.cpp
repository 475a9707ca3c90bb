// Times a whole upload to the software device, from the call to the ready future, beside a plain copy. The uploaders
// are not exported, so this program is linked with the library's objects.

#include "benchmarks/Ratios.h"
#include "examples/HostModel.h"
#include "gpu/win/DX12IntegratedUploader.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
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
    const auto executor = quvcore::async::GetDefaultExecutor();
    const auto uploader = gpu::DX12IntegratedUploader::Create(
        executor, gpu::DX12UploadHeapRecycler::Create(executor, kPooledHeaps, kBytes, 1, device), device);

    const IMLFeatureRef tensor = example::MakeTensor(Vector<float>(kCount, 1.F));
    const gpu::TensorDescriptionMap descriptions{
        {"input", InterfaceRef<ITensorFeatureDescription>(example::FloatDescription::Create("input", {kCount}))}};
    const auto upload = [&](int count) {
        for (int i = 0; i < count; ++i) {
            example::Await(uploader->UploadCPUTensors({{"input", tensor}}, descriptions));
        }
    };

    std::vector<unsigned char> target(kBytes);
    const auto copy = [&, source = ITensorMLFeatureAccessorRef(tensor)->GetData()](int count) {
        for (int i = 0; i < count; ++i) {
            benchmark::DoNotOptimize(std::memcpy(target.data(), source, kBytes));
        }
    };

    const std::vector<benchmarks::Work> works{{"upload, 4 MiB", 64, upload}, {"memcpy", 64, copy}};
    const std::vector<benchmarks::Target> targets{{"upload, 4 MiB", "memcpy", 1.3}};
    return benchmarks::CompareWithTargets({argv, argv + argc}, works, targets);
}
