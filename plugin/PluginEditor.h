#pragma once

#include "PluginProcessor.h"
#include "ui/KeloLookAndFeel.h"
#include "ui/MeterComponent.h"

#include <memory>
#include <vector>

// The plug-in window: a header with the output meter and preset selector, a
// grid of labelled controls (nine knobs and the play-mode selector) and an
// on-screen keyboard. Control values travel only through the controls' own
// parameter attachments.
class VoroEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit VoroEditor (VoroProcessor& p);
    ~VoroEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // One row of the control table.
    struct Cell
    {
        juce::String paramId;
        juce::String caption;
        bool isChoice = false; // false: a knob; true: a combo box of the parameter's choices
    };

    static constexpr int cellWidth = 86;
    static constexpr int cellHeight = 90;

    std::vector<Cell> cells;
    std::vector<std::unique_ptr<juce::Component>> controls; // one per cell, in cell order

    VoroProcessor& processorRef;
    kelo::ui::KeloLookAndFeel lnf;
    juce::ComboBox presetBox { juce::String() };
    kelo::ui::MeterComponent meter;
    juce::MidiKeyboardComponent keyboard;

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VoroEditor)
};
