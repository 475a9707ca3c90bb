#pragma once

#include <quvml/graphics/Direct3D12.h>

#include <dxgi1_6.h>
