#pragma once

/// The whole host interface. Call `quvcore::config::RunInitializers` once, then `quvml::CreatePreferredEvaluator`.

#include <quvml/CreatePreferredEvaluator.h>
#include <quvml/CustomOpRegistrar.h>
#include <quvml/DX12ResourceWrapper.h>
#include <quvml/Debugging.h>
#include <quvml/FeatureTypes.h>
#include <quvml/ID3D12ResourceFeature.h>
#include <quvml/IFeatureDescription.h>
#include <quvml/IMLEvaluator.h>
#include <quvml/IMLEvaluatorMetadata.h>
#include <quvml/IMLEvaluatorPrivate.h>
#include <quvml/IMLFeature.h>
#include <quvml/IMLModel.h>
#include <quvml/Results.h>
#include <quvml/Tensors.h>

#include <quvcore/async/WaitFor.h>
#include <quvcore/config/Initializers.h>
#include <quvcore/debug/DebugDatabase.h>
#include <quvcore/debug/Trace.h>
