// LoadError.h - why a document did not load.
//
// The loaders (loadDocument, importUnits, importVox) hand one back beside
// their result; the shell turns it into the line under "load error".
#pragma once

enum class LoadError {
    None,          // it loaded
    CannotOpen,    // missing, a folder, no permission, or unreadable
    NotADocument,  // neither a project file nor a VOX file
    Damaged,       // malformed or truncated, or of a version this reader cannot read
    TooLarge,      // beyond the editor's limits: layer size, layers, bones, file size, memory
    NotAnImage,    // a reference image that is no PNG, BMP or JPEG picture
};
