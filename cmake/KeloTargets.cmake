# Links `consumer` against a static library that carries JUCE modules
# privately (the plug-in's shared code, the host library), the way the
# framework links its own plug-in wrappers: the consumer sees the module
# headers and the library's definitions without compiling the modules again.
function(kelo_use_juce_library consumer library)
    target_include_directories(${consumer} PRIVATE $<TARGET_PROPERTY:${library},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${consumer} PRIVATE $<TARGET_PROPERTY:${library},COMPILE_DEFINITIONS>)
    target_link_libraries(${consumer} PRIVATE ${library})
endfunction()
