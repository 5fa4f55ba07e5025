// The app library's one C entry point. Filled in by the shell.
extern "C" __attribute__((visibility("default"))) int brovane_app_command_line(int, const char* const*)
{
    return -1;
}
