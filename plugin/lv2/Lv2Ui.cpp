#include "Lv2Ui.h"

#include <juce_audio_plugin_client/detail/juce_LinuxMessageThread.h>

#include "Lv2Features.h"

#include <lv2/atom/atom.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstring>
#include <optional>

// The framework's message loop, run by the host's GUI thread.
struct Lv2Ui::HostDrivenLoop
{
    juce::SharedResourcePointer<juce::detail::HostDrivenEventLoop> loop;
};

Lv2Ui::Lv2Ui (Lv2Plugin& pluginIn, void* parentWindow, Host hostIn, float scaleFactor)
    : plugin (pluginIn), host (hostIn), scale (scaleFactor)
{
    // This thread becomes the message thread before the editor is made.
    if (Lv2Framework::ownsMessageLoop())
        eventLoop = std::make_unique<HostDrivenLoop>();

    editor.reset (plugin.processor().createEditorIfNeeded());
    lastWritten.fill (std::numeric_limits<float>::quiet_NaN());

    if (editor == nullptr)
        return;

    // The window takes the editor's size first: resized() hands the window's
    // size to the editor, which must not be squeezed to nothing meanwhile.
    const auto bounds = getLocalArea (editor.get(), editor->getLocalBounds());
    setSize (bounds.getWidth(), bounds.getHeight());
    addAndMakeVisible (*editor);
    setOpaque (true);
    setVisible (false);
    removeFromDesktop();
    addToDesktop (editor->wantsLayerBackedView() ? 0 : juce::ComponentPeer::windowRequiresSynchronousCoreGraphicsRendering,
                  parentWindow);
    editor->addComponentListener (this);
    setVisible (true);

    editor->setScaleFactor (scale);
    requestResize();

    // Listening from here on: the editor's knobs start at the parameters'
    // values, which the host's ports may not hold (an older session).
    plugin.processor().addListener (this);
}

Lv2Ui::~Lv2Ui()
{
    plugin.processor().removeListener (this);

    if (editor != nullptr)
    {
        editor->removeComponentListener (this);
        plugin.processor().editorBeingDeleted (editor.get());
        editor.reset();
    }

    // The window goes while this thread is still the message thread: the
    // plug-in's own message thread starts again when the loop is let go.
    removeFromDesktop();
    eventLoop.reset();
}

void Lv2Ui::portEvent (uint32_t port, uint32_t size, uint32_t format, const void* buffer)
{
    if (format != 0 || size != sizeof (float) || buffer == nullptr || ! lv2ports::isParameter (port))
        return;

    const auto index = lv2ports::parameterOf (port);
    float value;
    std::memcpy (&value, buffer, sizeof value);

    const bool first = ! heard[(size_t) index];
    heard[(size_t) index] = true;

    // Our own value coming back, a value that is no number, or one that
    // would pull the knob from under the hand that moves it.
    if (juce::exactlyEqual (value, lastWritten[(size_t) index]) || ! std::isfinite (value) || inGesture[(size_t) index])
        return;

    // One the plug-in has seen in the port already: applied (the editor
    // follows it), or left as it was after a restore (an older session's
    // port holds a default, not the restored sound). The host's first word
    // of a port the sound does not follow: the host is told the sound's
    // value, so that its controls show it and it saves it.
    if (plugin.controlPorts().hasSeen (index, value))
    {
        if (first && ! plugin.controlPorts().holds (index, value))
            writeAsGesture (index);
        return;
    }

    auto& parameter = plugin.controlPorts().parameter (index);
    const auto normalised = parameter.convertTo0to1 (plugin.controlPorts().legalValue (index, value));

    const juce::ScopedValueSetter<bool> quiet (fromHost, true);
    if (! juce::exactlyEqual (parameter.getValue(), normalised))
        parameter.setValueNotifyingHost (normalised);
}

int Lv2Ui::idle()
{
    if (eventLoop != nullptr)
        eventLoop->loop->processPendingEvents();

    // The host's automation, which moved the parameters on the audio thread.
    const juce::ScopedValueSetter<bool> quiet (fromHost, true);
    plugin.controlPorts().notifyListeners();
    return 0;
}

void Lv2Ui::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float normalised)
{
    // Only the editor's own moves, on this thread, go to the host.
    if (fromHost || ! isControl (index) || host.write == nullptr || ! juce::MessageManager::existsAndIsCurrentThread())
        return;

    const float plain = plugin.controlPorts().parameter (index).convertFrom0to1 (normalised);
    lastWritten[(size_t) index] = plain;
    host.write (host.controller, lv2ports::firstParameter + (uint32_t) index, sizeof (float), 0, &plain);
}

void Lv2Ui::writeAsGesture (int index)
{
    if (host.write == nullptr)
        return;

    const auto port = lv2ports::firstParameter + (uint32_t) index;
    auto& parameter = plugin.controlPorts().parameter (index);
    const float plain = parameter.convertFrom0to1 (parameter.getValue());
    lastWritten[(size_t) index] = plain;

    if (host.touch != nullptr)
        host.touch->touch (host.touch->handle, port, true);
    host.write (host.controller, port, sizeof (float), 0, &plain);
    if (host.touch != nullptr)
        host.touch->touch (host.touch->handle, port, false);
}

void Lv2Ui::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    if (! isControl (index) || ! juce::MessageManager::existsAndIsCurrentThread())
        return;
    inGesture[(size_t) index] = true;
    if (host.touch != nullptr)
        host.touch->touch (host.touch->handle, lv2ports::firstParameter + (uint32_t) index, true);
}

void Lv2Ui::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    if (! isControl (index) || ! juce::MessageManager::existsAndIsCurrentThread())
        return;
    inGesture[(size_t) index] = false;
    if (host.touch != nullptr)
        host.touch->touch (host.touch->handle, lv2ports::firstParameter + (uint32_t) index, false);
}

void Lv2Ui::setScaleFactor (float newScale)
{
    if (editor == nullptr || ! (newScale >= 0.25f && newScale <= 8.0f))
        return;

    scale = newScale;
    editor->setScaleFactor (scale);
    requestResize();
}

int Lv2Ui::hostResize (int width, int height)
{
    const juce::ScopedValueSetter<bool> scope (hostRequestedResize, true);
    setSize (width, height);
    return 0;
}

void Lv2Ui::resized()
{
    const juce::ScopedValueSetter<bool> scope (hostRequestedResize, true);

    if (editor != nullptr)
    {
        const auto area = editor->getLocalArea (this, getLocalBounds());
        editor->setBoundsConstrained ({ area.getWidth(), area.getHeight() });
    }
}

void Lv2Ui::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void Lv2Ui::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    if (! hostRequestedResize && wasResized)
        requestResize();
}

void Lv2Ui::requestResize()
{
    if (editor == nullptr)
        return;

    const auto bounds = getLocalArea (editor.get(), editor->getLocalBounds());

    if (host.resize != nullptr && host.resize->ui_resize != nullptr)
        host.resize->ui_resize (host.resize->handle, bounds.getWidth(), bounds.getHeight());

    setSize (bounds.getWidth(), bounds.getHeight());
    repaint();
}

namespace
{
// The ui:scaleFactor among `options`, when it is a plausible one.
std::optional<float> scaleFactorIn (const LV2_Options_Option* options, const LV2_URID_Map* map)
{
    if (map == nullptr || options == nullptr)
        return {};

    const auto key = map->map (map->handle, LV2_UI__scaleFactor), type = map->map (map->handle, LV2_ATOM__Float);
    for (auto* o = options; o->key != 0; ++o)
        if (o->key == key && o->type == type && o->size == sizeof (float) && o->value != nullptr)
            if (const auto s = *static_cast<const float*> (o->value); s >= 0.25f && s <= 8.0f)
                return s;
    return {};
}

float scaleFactorOf (const LV2_Feature* const* features)
{
    const auto* map = static_cast<const LV2_URID_Map*> (lv2FeatureData (features, LV2_URID__map));
    const auto* options = static_cast<const LV2_Options_Option*> (lv2FeatureData (features, LV2_OPTIONS__options));
    return scaleFactorIn (options, map).value_or (1.0f);
}

Lv2Ui& ui (LV2UI_Handle h) { return *static_cast<Lv2Ui*> (h); }
} // namespace

const LV2UI_Descriptor& Lv2Ui::descriptor()
{
    static const LV2UI_Descriptor d {
        KELO_LV2_URI ":UI",
        [] (const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write, LV2UI_Controller controller,
            LV2UI_Widget* widget, const LV2_Feature* const* features) -> LV2UI_Handle
        {
            auto* plugin = static_cast<Lv2Plugin*> (const_cast<void*> (lv2FeatureData (features, LV2_INSTANCE_ACCESS_URI)));
            auto* parent = const_cast<void*> (lv2FeatureData (features, LV2_UI__parent));
            if (plugin == nullptr || parent == nullptr || widget == nullptr)
                return nullptr;

            Host host { write, controller, static_cast<const LV2UI_Resize*> (lv2FeatureData (features, LV2_UI__resize)),
                        static_cast<const LV2UI_Touch*> (lv2FeatureData (features, LV2_UI__touch)),
                        static_cast<const LV2_URID_Map*> (lv2FeatureData (features, LV2_URID__map)) };

            auto created = std::make_unique<Lv2Ui> (*plugin, parent, host, scaleFactorOf (features));
            *widget = created->widget();
            return created.release();
        },
        [] (LV2UI_Handle h) { delete &ui (h); },
        [] (LV2UI_Handle h, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
        { ui (h).portEvent (port, size, format, buffer); },
        [] (const char* uri) -> const void*
        {
            static const LV2UI_Idle_Interface idle { [] (LV2UI_Handle h) { return ui (h).idle(); } };
            static const LV2UI_Resize resize { nullptr, [] (LV2UI_Feature_Handle h, int w, int height) { return ui (h).hostResize (w, height); } };
            static const LV2_Options_Interface options {
                [] (LV2_Handle, LV2_Options_Option*) -> uint32_t { return LV2_OPTIONS_ERR_UNKNOWN; },
                [] (LV2_Handle h, const LV2_Options_Option* given) -> uint32_t
                {
                    if (const auto s = scaleFactorIn (given, ui (h).urids()))
                        ui (h).setScaleFactor (*s);
                    return LV2_OPTIONS_SUCCESS;
                }
            };
            if (uri == nullptr)
                return nullptr;
            if (std::strcmp (uri, LV2_UI__idleInterface) == 0)
                return &idle;
            if (std::strcmp (uri, LV2_UI__resize) == 0)
                return &resize;
            if (std::strcmp (uri, LV2_OPTIONS__interface) == 0)
                return &options;
            return nullptr;
        },
    };
    return d;
}
