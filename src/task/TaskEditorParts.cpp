/*
 * Answers the editor pages' path questions from the disk and the shared state at the moment of
 * each call; nothing is cached.
 */
#include "task/TaskEditorParts.h"

#include "model/KesCommonW.h"
#include "model/bmConstants.h"
#include "task/TaskPage.h"

namespace vw::task {

QString EditorBoxCaption()
{
    return QString::fromUtf16(bm::ProductTitle);
}

QString ConvertedPath(const TTaskEditorState &state, const QString &path)
{
    return state.ConvertToUnc ? UniversalName(path) : path;
}

int KindOfPath(const QString &text)
{
    if (text.isEmpty())
        return 3;
    // Both checks use the long form, and the file check comes first.
    const QString path = LongPath(text);
    if (FileExists(path))
        return 0;
    if (DirectoryExists(path))
        return 1;
    return 3;
}

} // namespace vw::task
