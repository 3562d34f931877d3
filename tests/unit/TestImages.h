/*
 * Pixel helpers for tests: snapshot and draw render into fresh ARGB images cleared to transparent,
 * and countPixels, countDifferentPixels and boundsOf read those images back one pixel at a time
 * through getPixelAt.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

//==============================================================================
/** Small helpers for tests that judge drawing by its pixels. */
namespace TestImages
{
    /** Paints a component and its children into a new ARGB image. */
    inline juce::Image snapshot (juce::Component& component)
    {
        // The final true clears the image, so any pixel left unpainted reads as fully transparent.
        juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
        juce::Graphics g (image);
        // True ignores the component's alpha level, so a faded component is captured at full
        // strength.
        component.paintEntireComponent (g, true);
        return image;
    }

    /** Runs a drawing function on a new transparent ARGB image. */
    inline juce::Image draw (int width, int height, const std::function<void (juce::Graphics&)>& paint)
    {
        juce::Image image (juce::Image::ARGB, width, height, true);
        juce::Graphics g (image);
        paint (g);
        return image;
    }

    // Counts the pixels in area that pass the predicate.
    inline int countPixels (const juce::Image& image, juce::Rectangle<int> area,
                            const std::function<bool (juce::Colour)>& predicate)
    {
        int count = 0;
        // Clipping first keeps the loops inside the image: on a 20x20 image, area (-5,-5,10,10)
        // shrinks to (0,0,5,5), which is 25 pixels; an area wholly outside counts 0.
        area = area.getIntersection (image.getBounds());

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (predicate (image.getPixelAt (x, y)))
                    ++count;

        return count;
    }

    // Compares whole ARGB values, so a change in alpha alone also counts as different.
    inline int countDifferentPixels (const juce::Image& a, const juce::Image& b)
    {
        // Both images must be the same size.
        jassert (a.getBounds() == b.getBounds());
        int count = 0;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB())
                    ++count;

        return count;
    }

    /** The smallest rectangle holding every pixel that passes the predicate. */
    inline juce::Rectangle<int> boundsOf (const juce::Image& image,
                                          const std::function<bool (juce::Colour)>& predicate)
    {
        juce::Rectangle<int> bounds;
        bool found = false;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (predicate (image.getPixelAt (x, y)))
                {
                    auto pixel = juce::Rectangle<int> (x, y, 1, 1);
                    // The first matching pixel replaces the empty default rather than being merged
                    // with it; matches at (2,3) and (5,1) give x 2, y 1, width 4, height 3.
                    bounds = found ? bounds.getUnion (pixel) : pixel;
                    found = true;
                }

        // When no pixel passes, the default empty rectangle is returned.
        return bounds;
    }
}
