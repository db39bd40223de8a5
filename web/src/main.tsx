import './styles/global.css';
import { boot } from './app/entry';

boot();
