// The three functions a plug-in module exports; compiled into each module.

#include "plugins/common/frame.h"

extern "C" {

SMTG_EXPORT_SYMBOL Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory()
{
    return &brovane::plugins::common::moduleFactory();
}

SMTG_EXPORT_SYMBOL bool ModuleEntry(void*)
{
    return true;
}

SMTG_EXPORT_SYMBOL bool ModuleExit()
{
    return true;
}
}
