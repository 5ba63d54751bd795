/*
 * Chooses where a node's files lie: beside the program at first, and in a data folder once
 * placeFilesIn is called, which must happen before the node is made, as its constructor reads
 * these paths.
 */
#include "transport/qznodeparameters.h"

#include <QCoreApplication>

namespace velloq {

QZnodeParameters::QZnodeParameters(const std::string& name, const std::string& programVersion)
    : myname(name)
    , version(programVersion)
{
    // Qt knows the program's folder only while an application object exists; without one the path
    // is empty.
    const FolderItem programFolder(QCoreApplication::instance() ? QCoreApplication::applicationDirPath().toStdString()
                                                                : std::string());
    destListFile = std::make_shared<FolderItem>(programFolder.child("destlist"));
    attachmentsFolder = programFolder;
    deletedNameFile = std::make_shared<FolderItem>(programFolder.child("deleted names"));
    // moveRecordsFile is left null here, unlike in placeFilesIn.
    privateNotesFile = std::make_shared<FolderItem>(programFolder.child("notes"));
}

void QZnodeParameters::placeFilesIn(const FolderItem& dataFolder)
{
    destListFile = std::make_shared<FolderItem>(dataFolder.child("Velloq! users"));
    deletedNameFile = std::make_shared<FolderItem>(dataFolder.child("deleted names"));
    privateNotesFile = std::make_shared<FolderItem>(dataFolder.child("notes"));
    moveRecordsFile = std::make_shared<FolderItem>(dataFolder.child("move records"));
    attachmentsFolder = attachmentsFolderIn(dataFolder);
}

FolderItem QZnodeParameters::attachmentsFolderIn(const FolderItem& dataFolder)
{
    return dataFolder.child("attachments");
}

} // namespace velloq
