// Layer images and pictures: decoding a layer image into an 8-bit indexed QImage, writing a pasted
// picture as a BMP file, and turning the pixels of such a BMP file back into a layer image.
// Needs Qt Gui only (no widgets, no application object), so the command-line tool can use it.
#pragma once

#include <QByteArray>
#include <QImage>
#include <cstdint>
#include <string>

#include "memoryStream.h"

namespace mzqmap {

// Decodes an uncompressed 8-bit colour-mapped TGA file (either origin, either direction) into a
// Format_Indexed8 picture with a 256-entry colour table; indices without a colour-map entry are
// black. A null picture when the bytes are no such file or do not hold all the pixels they
// announce; nothing is allocated for pixels that are not there.
QImage decodeLayerImage(const uint8_t* data, int64_t size);
QImage decodeLayerImage(const mzq::TMemoryStream& image);

// The picture decodeLayerImage gives for the layer image of these w x w cells (top row first),
// made with one copy of the cells. Null for a width the layer image cannot state (0, negative or
// beyond 16 bits) or when the memory cannot be had.
QImage layerPictureOf(const uint8_t* cells, int32_t w);

// Whether a pasted picture is taken as it is: an 8-bit picture with the layer palette that already
// has the map's size w x w. Every other picture goes through the conversion and its checks.
bool isTakenUnchangedOnPaste(const QImage& picture, int32_t w);

// The picture as a BMP file: bottom row first, rows padded to a multiple of 4 bytes. An 8-bit
// indexed picture goes through Qt's writer (its indices are the pixels, its colours the table);
// every other picture is written as true colour, with 32 bits per pixel (blue, green, red, alpha)
// from 32 bits up and 24 below, so a grey picture's pixels carry their grey value. Empty when it
// cannot be written.
QByteArray bitmapFileOf(const QImage& picture);

// The reasons a conversion fails, in the order they are checked.
inline constexpr const char* kNotABitmap = "Doesn't appear to be a bitmap";
std::string expectedWidthText(int32_t w);  // "Expected width %dpx"
inline constexpr const char* kHeightNotWidth = "Height does not match width";
inline constexpr const char* kTooFewBits = "Expected at least 8 bits per pixel";

// Builds the layer image for width w from a BMP file: the file must start with "BM" and be w
// pixels wide and as high as wide; the first byte of every pixel (blue) becomes the cell, the
// bottom stored row the layer's last row. Bytes missing at the end read as zero. Empty text on
// success (layer holds the image), else the reason (layer untouched).
std::string layerImageFromBitmapFile(const uint8_t* bmp, int64_t size, int32_t w, mzq::TMemoryStream& layer);

// The same result as layerImageFromBitmapFile on bitmapFileOf(picture), same reasons in the same
// order, without writing the file: every picture but an 8-bit indexed one has its blue components
// read straight from its scanlines (converted to 32 bits first only for formats whose bytes do not
// hold them as they are; a grey picture's bytes are its blue).
std::string layerImageFromPicture(const QImage& picture, int32_t w, mzq::TMemoryStream& layer);

// Whether picture is an 8-bit indexed picture whose colour table is the layer palette, entry for
// entry: index i is the colour of value i.
bool hasLayerPalette(const QImage& picture);

// The one way a picture that comes in becomes the layer image for width w: a paste, an imported
// file, a picture back from the image editor and mzqsg layer import all take it. An 8-bit picture
// with the layer palette gives its indices as the cells; every other picture, paletted ones with
// a palette of their own included, is read by colour: the blue component of each pixel is the
// cell (a grey picture: its grey), as for a pasted true-colour bitmap, so a picture that shows the
// layer in its own colours gives back its values whatever order its palette has. The checks and
// reasons of layerImageFromPicture, in its order. Empty text on success (layer holds the image),
// else the reason (layer untouched).
std::string layerImageFromIncomingPicture(const QImage& picture, int32_t w, mzq::TMemoryStream& layer);

// The way back from a shown picture to the layer image for width w: an 8-bit indexed picture (the
// panel's own picture, a decoded layer image) gives its indices as the cells, whatever its colour
// table, so it is for pictures this program made; one that comes in from outside goes through
// layerImageFromIncomingPicture; any other picture is converted by layerImageFromPicture.
// The same checks and reasons in the same order. Empty text on success (layer holds the image),
// else the reason (layer untouched).
std::string layerImageFromShownPicture(const QImage& picture, int32_t w, mzq::TMemoryStream& layer);

// A picture file's bytes read as every way in reads one: a TGA layer image (tga true) by its own
// reader, anything else by the toolkit's readers, without turning it by its orientation tag. A BMP
// whose pixel data the bytes do not wholly hold is refused before it is read, since the toolkit's
// reader fills the rows it lacks with whatever memory held. A null picture when it cannot be read,
// with the reason in *problem when problem is given.
QImage readIncomingPicture(const uint8_t* data, int64_t size, bool tga, std::string* problem = nullptr);
// The same for a file, a TGA layer image when its name ends in ".tga" (in any case).
QImage readIncomingPictureFile(const QString& path, std::string* problem = nullptr);

}  // namespace mzqmap
