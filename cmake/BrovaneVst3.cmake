# The VST 3 interfaces: the headers of the Debian package, used where it installs them; their identifiers are
# defined once, in the engine's folder. The engine hosts modules through them and the plug-in modules are built on
# them.
set(VST3_SDK_DIR "/usr/share/juce/modules/juce_audio_processors/format_types/VST3_SDK" CACHE PATH
    "Folder holding the VST 3 pluginterfaces headers")
add_library(vst3_pluginterfaces STATIC
  ${VST3_SDK_DIR}/pluginterfaces/base/funknown.cpp
  ${CMAKE_SOURCE_DIR}/engine/vst3_interface_ids.cpp)
target_include_directories(vst3_pluginterfaces SYSTEM PUBLIC ${VST3_SDK_DIR})
target_compile_options(vst3_pluginterfaces PRIVATE -w)
set_target_properties(vst3_pluginterfaces PROPERTIES POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden)
