// Images are sent smaller unless the member asks for the original: at most 1600 px on the longer
// side, JPEG at 0.72. A result that saves less than 4 % is not worth the lost quality.

export type UploadQuality = 'compressed' | 'original';

const LONG_SIDE = 1600;
const JPEG_QUALITY = 0.72;
const KEEP_RATIO = 0.96;

export function compressible(file: { type: string }): boolean {
  return file.type.startsWith('image/') && file.type !== 'image/gif' && file.type !== 'image/svg+xml';
}

export function compressedName(name: string): string {
  const stem = name.replace(/\.[^.]*$/, '');
  return `${stem || 'image'}.jpg`;
}

/** The smaller file, or null when the original should be kept. */
export function keepSmaller(original: number, result: number): boolean {
  return result > 0 && result < original * KEEP_RATIO;
}

async function decode(file: File): Promise<{ source: CanvasImageSource; width: number; height: number; close: () => void }> {
  if (typeof createImageBitmap === 'function') {
    try {
      const bitmap = await createImageBitmap(file);
      return { source: bitmap, width: bitmap.width, height: bitmap.height, close: () => bitmap.close() };
    } catch {
      // Some formats decode only through an image element.
    }
  }
  const url = URL.createObjectURL(file);
  try {
    const image = await new Promise<HTMLImageElement>((resolve, reject) => {
      const element = new Image();
      element.onload = () => resolve(element);
      element.onerror = () => reject(new Error('decode'));
      element.src = url;
    });
    return { source: image, width: image.naturalWidth, height: image.naturalHeight, close: () => undefined };
  } finally {
    URL.revokeObjectURL(url);
  }
}

export async function compressImage(file: File, quality: UploadQuality): Promise<File> {
  if (quality === 'original' || !compressible(file)) return file;
  try {
    const image = await decode(file);
    try {
      const factor = Math.min(1, LONG_SIDE / Math.max(image.width, image.height));
      const canvas = document.createElement('canvas');
      canvas.width = Math.max(1, Math.round(image.width * factor));
      canvas.height = Math.max(1, Math.round(image.height * factor));
      const context = canvas.getContext('2d');
      if (!context) return file;
      context.drawImage(image.source, 0, 0, canvas.width, canvas.height);
      const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/jpeg', JPEG_QUALITY));
      if (!blob || !keepSmaller(file.size, blob.size)) return file;
      return new File([blob], compressedName(file.name), { type: 'image/jpeg', lastModified: file.lastModified });
    } finally {
      image.close();
    }
  } catch {
    return file;
  }
}
