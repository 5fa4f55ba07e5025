// The catalogue job as the program runs it, for the page tests: when BROVANE_CATALOGUE_HOLD names a file, the job
// waits after its first finished style until that file exists, so a test can stop it mid-job.
#include "app/analysis/sales_catalogue.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <thread>

int main()
{
    using namespace brovane::analysis;
    const char* hold = std::getenv("BROVANE_CATALOGUE_HOLD");
    const std::string text{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    const CatalogueJobArguments arguments = parseCatalogueJobArguments(text);
    runCatalogueJob(arguments, [hold](const CatalogueRecord& record) {
        std::cout << catalogueRecordLine(record) << '\n' << std::flush;
        if (hold && *hold && record.kind == "step")
            for (int i = 0; i < 3000 && !std::filesystem::exists(hold); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    return 0;
}
