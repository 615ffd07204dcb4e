// Shorthands for the trees the archive tests hand to the project's writer.
#pragma once

#include "QnArchiveWriter.h"

#include <utility>
#include <vector>

namespace QnTest {

inline QnTools::ArchiveNode ArchiveFile(const wchar_t *name, std::vector<unsigned char> data)
{
    QnTools::ArchiveNode n;
    n.name = name;
    n.data = std::move(data);
    return n;
}

inline QnTools::ArchiveNode ArchiveFolder(const wchar_t *name, std::vector<QnTools::ArchiveNode> children)
{
    QnTools::ArchiveNode n;
    n.name = name;
    n.folder = true;
    n.children = std::move(children);
    return n;
}

} // namespace QnTest
