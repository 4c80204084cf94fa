// SPDX-License-Identifier: GPL-2.0-or-later
// Smart Tee (capture and preview outputs) and Infinite Pin Tee (one more output each time one connects).
#pragma once

#include "platform/dshow/FilterBase.h"

namespace dshow {

// Both tees: an input taking any type and outputs that carry the input's type.
class TeeFilter : public FilterBase
{
public:
    PinBase *input() const { return input_; }
    void deliverToOutputs(Sample &sample);
    // An output was connected (GUI thread, stopped).
    virtual void outputConnected() {}

protected:
    TeeFilter(const CLSID &clsid, std::u16string name);
    ~TeeFilter() override;
    void addOutput(std::u16string name, const GUID &category);
    bool allOutputsConnected() const;

private:
    PinBase *input_ = nullptr;
    std::vector<PinBase *> outputs_;
};

class SmartTee final : public TeeFilter
{
public:
    SmartTee();
};

class InfiniteTee final : public TeeFilter
{
public:
    InfiniteTee();
    void outputConnected() override;

private:
    int outputCount_ = 0;
};

} // namespace dshow
