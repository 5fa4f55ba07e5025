// A shared library that is no VST 3 module: it exports none of the entry points.
extern "C" __attribute__((visibility("default"))) int brovane_not_a_module()
{
    return 0;
}
