// A whole load of an arbitrary SQLite file: every menu type with every
// method, one connection and one tree store for all eight, as the window
// keeps them from one load to the next. Errors are expected; a crash, a hang,
// a leak, a sanitizer report or a tree that disagrees with its reported count
// is a finding.

#include "fuzz/FuzzFile.h"

#include "loaders/ElapsedFormat.h"
#include "loaders/LoadContext.h"
#include "loaders/LoadStats.h"
#include "loaders/Loaders.h"
#include "menu_source/Connection.h"
#include "menu_source/FileFormat.h"
#include "menu_source/access/AccessHeader.h"
#include "tree_store/TreeNodes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

namespace {

using namespace quorelly;

struct Sink : ResultSink {
    void ShowResult(const std::string&, const std::string& shownCount) override { count = shownCount; }
    std::string count;
};

// A fuzz input of a few kilobytes holds a few hundred rows; duplicate ids can
// still make method 1 list subtrees again and again, which the store's
// capacity turns into an error. At its full size that takes minutes and
// gigabytes, and 65,536 nodes, a statement each, took 8 s under the
// sanitizers: the store here is sized for inputs of this scale.
constexpr uint32_t kCapacity = 1u << 12;

[[noreturn]] void Finding(const char* what, MenuType menu, Method method)
{
    std::fprintf(stderr, "%s (menu type %s, method %s)\n", what, LayoutOf(menu).Name.data(),
                 MethodName(method).c_str());
    std::abort();
}

// Walks the tree in pre-order; every node must be reached once.
uint32_t ReachableNodes(const TTreeNodes& items)
{
    uint32_t reached = 0;
    for (const TTreeNode* node = items.GetFirstNode(); node && reached <= items.Count(); node = node->GetNext())
        ++reached;
    return reached;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Connection::ConfigureLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An Access header would start the helper process: that reader has a
    // target of its own. Keep such inputs out of the corpus.
    FileHeader header;
    header.length = std::min(size, sizeof header.bytes);
    std::memcpy(header.bytes, data, header.length);
    if (IsAccessHeader(header))
        return -1;

    static const fuzz::FuzzFile file(".db");
    file.Write(data, size);

    Connection connection(file.Path());
    TTreeNodes items(kCapacity);
    LoadStats stats;
    Sink sink;
    LoadContext context{connection, items, sink, stats};
    for (const MenuType menu : {MenuType::Simple, MenuType::Complex})
        for (const Method method : kMethods) {
            sink.count.clear();
            bool loaded = true;
            try {
                RunLoad(DefaultLoaders(), menu, method, context);
            } catch (const std::exception&) {
                loaded = false;
            }
            // Loaded or not, the next load must find the store usable.
            if (items.UpdateCount() != 0)
                Finding("the update bracket was left open", menu, method);
            if (ReachableNodes(items) != items.Count())
                Finding("the tree's links do not reach every node once", menu, method);
            if (loaded && sink.count != FormatCount(static_cast<int>(items.Count())))
                Finding("the reported count is not the tree's", menu, method);
        }
    return 0;
}
