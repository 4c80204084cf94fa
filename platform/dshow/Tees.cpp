// SPDX-License-Identifier: GPL-2.0-or-later
// The two tee filters: samples from the input go to every connected output in turn.
#include "platform/dshow/Tees.h"

#include "platform/dshow/Guids.h"

#include <QString>

#include <string>

namespace dshow {
namespace {

// Input pin taking any type whose major type is not GUID_NULL; each received sample is fanned out
// to the outputs.
class TeeInput final : public PinBase
{
public:
    explicit TeeInput(TeeFilter &tee) : PinBase(tee, PINDIR_INPUT, u"Input"), tee_(tee) {}

protected:
    bool accepts(const AM_MEDIA_TYPE &type) const override { return type.majortype != GUID_NULL; }
    void receive(Sample &sample) override { tee_.deliverToOutputs(sample); }

private:
    TeeFilter &tee_;
};

class TeeOutput final : public PinBase
{
public:
    TeeOutput(TeeFilter &tee, std::u16string name, const GUID &category)
        : PinBase(tee, PINDIR_OUTPUT, std::move(name), category), tee_(tee)
    {
    }

protected:
    bool accepts(const AM_MEDIA_TYPE &type) const override
    {
        const PinBase *in = tee_.input();
        return in->isConnected() && type.majortype == in->connectionType().majortype
               && type.subtype == in->connectionType().subtype;
    }
    std::vector<OwnedMediaType> offeredTypes() const override
    {
        std::vector<OwnedMediaType> list;
        if (tee_.input()->isConnected())
            list.emplace_back(tee_.input()->connectionType());
        return list;
    }
    // The input must be connected first, since the outputs only carry its type.
    HRESULT readyToConnect() const override { return tee_.input()->isConnected() ? S_OK : VFW_E_NOT_CONNECTED; }
    // Lets the infinite tee add a free output once this one is taken.
    void connected() override { tee_.outputConnected(); }

private:
    TeeFilter &tee_;
};

} // namespace

TeeFilter::TeeFilter(const CLSID &clsid, std::u16string name) : FilterBase(clsid, std::move(name))
{
    input_ = addPin(std::make_unique<TeeInput>(*this));
}

TeeFilter::~TeeFilter()
{
    disconnectAll();
}

void TeeFilter::addOutput(std::u16string name, const GUID &category)
{
    // outputs_ keeps the delivery order, which is the order in which outputs were added.
    outputs_.push_back(addPin(std::make_unique<TeeOutput>(*this, std::move(name), category)));
}

bool TeeFilter::allOutputsConnected() const
{
    for (const PinBase *out : outputs_)
        if (!out->isConnected())
            return false;
    return true;
}

void TeeFilter::deliverToOutputs(Sample &sample)
{
    // The same Sample object is passed to each output in turn.
    for (PinBase *out : outputs_)
        out->deliver(sample);
}

SmartTee::SmartTee() : TeeFilter(CLSID_SmartTee, u"Smart Tee")
{
    // Capture is added before Preview, so capture is delivered first.
    addOutput(u"Capture", PIN_CATEGORY_CAPTURE);
    addOutput(u"Preview", PIN_CATEGORY_PREVIEW);
}

InfiniteTee::InfiniteTee() : TeeFilter(CLSID_InfTee, u"Infinite Pin Tee Filter")
{
    // With no outputs yet, allOutputsConnected returns true for the empty list, so this call
    // creates Output1.
    outputConnected();
}

void InfiniteTee::outputConnected()
{
    // Always keep one free output.
    if (!allOutputsConnected())
        return;
    // Names run Output1, Output2 and so on; the count rises only when a pin is actually added.
    ++outputCount_;
    addOutput(u"Output" + QString::number(outputCount_).toStdU16String(), GUID_NULL);
}

} // namespace dshow
