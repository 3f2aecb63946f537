#pragma once
// Resource numbers of quarvel.rc.
#define kProgramIcon 1
#define kShopBoxIcon 2
#define kMorePicture 101
#define kMinimisePicture 102
#define kClosePicture 103
