#pragma once

#include "Lv2Plugin.h"

#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <array>

// The editor in the host's window (ui:X11UI inside ui:parent), on the host's
// GUI thread, which the host drives through the idle interface.
//
// A move in the editor goes to the host through its write function, on the
// parameter's control port, so that the host's controls and automation follow
// and save it; gestures go through ui:touch where the host offers it. A
// port_event from the host moves the editor without being written back.
//
// A port whose first value from the host after the editor opened is one the
// sound does not follow (a session saved before the ports existed: the state
// restored the sound, the ports hold defaults) is written once with the
// sound's value, inside a touch, so that the host's controls show the sound
// and the host saves it.
class Lv2Ui final : private juce::Component,
                    private juce::ComponentListener,
                    private juce::AudioProcessorListener
{
public:
    struct Host
    {
        LV2UI_Write_Function write = nullptr;
        LV2UI_Controller controller = nullptr;
        const LV2UI_Resize* resize = nullptr;
        const LV2UI_Touch* touch = nullptr;
        const LV2_URID_Map* map = nullptr;
    };

    Lv2Ui (Lv2Plugin& plugin, void* parentWindow, Host host, float scaleFactor);
    ~Lv2Ui() override;

    LV2UI_Widget widget() { return (LV2UI_Widget) getWindowHandle(); }

    void portEvent (uint32_t port, uint32_t size, uint32_t format, const void* buffer);
    int idle();
    int hostResize (int width, int height);

    // The host's ui:scaleFactor, told after the editor opened (options
    // interface): the editor takes it and asks for its new size.
    void setScaleFactor (float newScale);
    const LV2_URID_Map* urids() const { return host.map; }

    static const LV2UI_Descriptor& descriptor();

private:
    void resized() override;
    void paint (juce::Graphics&) override;
    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;

    // The parameter's value to its port, as a gesture of its own.
    void writeAsGesture (int index);
    void requestResize();
    bool isControl (int index) const { return index >= 0 && index < parameters::count; }

    Lv2Plugin& plugin;

    // The host drives the message loop from its GUI thread while the editor
    // is open (when the plug-in runs the loop at all).
    struct HostDrivenLoop;
    std::unique_ptr<HostDrivenLoop> eventLoop;

    Host host;
    float scale;
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    // Set while values from the host reach the parameters: their listeners'
    // calls are not written back.
    bool fromHost = false;
    bool hostRequestedResize = false;
    std::array<float, (size_t) parameters::count> lastWritten;
    std::array<bool, (size_t) parameters::count> inGesture {};
    // The ports the host has told the editor of since it opened.
    std::array<bool, (size_t) parameters::count> heard {};
};
